#pragma once

#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The real application of one end-to-end test: a home, a display and a session bus of its own and
// a local site; the test makes the bundle, writes its stores and launches it, and the process is
// asked to quit (SIGTERM) when the test ends.
struct TestRunningSite {
    TestTemporaryHome home;
    TestDisplay display;
    TestSessionBus bus { home.environment() };
    TestHttpServer server;
    std::unique_ptr<TestSiteApplication> application;
    std::unique_ptr<TestProcess> process;

    TestRunningSite() = default;
    ~TestRunningSite() { quit(); }

    TestRunningSite(const TestRunningSite&) = delete;
    TestRunningSite& operator=(const TestRunningSite&) = delete;

    // The bundle called `name` whose home page is `homeUrl`.
    void makeApplication(const std::string& name, const std::string& homeUrl);
    // Sets keys of the site's settings.json, keeping the others.
    void storeSiteSettings(const nlohmann::json& settings);
    // Writes a whole store file of the settings folder ("behavior.json", "restore.json", …).
    void storeFile(const std::string& name, const nlohmann::json& content);
    void launch(const std::vector<std::string>& arguments = {});
    // Asks the running application to quit and waits for it: its exit status, none when it was
    // not running or did not end in time. Its output stays readable in `lastOutput`.
    std::optional<int> quit();

    std::string lastOutput;
};
