#pragma once

#include "TestDisplay.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestTemporaryHome.h"

#include <memory>
#include <string>
#include <vector>

// A site application made by the real creation tool inside a test's temporary home, and started
// from its bundle as a user would start it.
class TestSiteApplication {
public:
    // A port nothing listens on: requests sent there fail at once without leaving the machine.
    static constexpr const char* closedLocalUrl = "http://127.0.0.1:1/";

    TestSiteApplication(const TestTemporaryHome& home, const std::string& name, const std::string& url,
                        const std::vector<std::string>& extraArguments = {});

    const std::string& bundlePath() const { return m_bundlePath; }
    const std::string& uniqueID() const { return m_uniqueID; }
    std::string settingsFolder() const;
    std::string executable() const { return m_bundlePath + "/Contents/bin/Sitewrap"; }

    // The environment the application runs in: the temporary home, the bus, the runner's display.
    std::map<std::string, std::string> environment(const TestSessionBus& bus) const;
    // Launches on `display` when given, else on the runner's display.
    std::unique_ptr<TestProcess> launch(const TestSessionBus& bus, const std::vector<std::string>& arguments = {},
                                        const TestDisplay* display = nullptr) const;

    // Runs the creation tool; its exit status and what it printed.
    static std::pair<int, std::string> runCreationTool(const TestTemporaryHome& home, const std::vector<std::string>& arguments);

private:
    const TestTemporaryHome& m_home;
    std::string m_bundlePath;
    std::string m_uniqueID;
};
