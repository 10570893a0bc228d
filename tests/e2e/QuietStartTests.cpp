#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/browsing/AdsContentBlockRefresh.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVUserDefaults.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace std::chrono_literals;

namespace {

nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

size_t linesContaining(const std::string& output, const std::string& text)
{
    std::istringstream lines(output);
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(text) != std::string::npos;
    return count;
}

} // namespace

// A start prints nothing of its own unless something went wrong, and asks nothing of the network
// for ad blocking while blocking is off.
TEST(QuietStart, AStartPrintsOnlyWhatWentWrongAndFetchesTheRuleListOnlyWithBlockingOn)
{
    struct Case {
        const char* what;
        bool blockAds;
        bool listServed; // otherwise the list's address is a closed port, as on a machine offline
        const char* debugDomains; // G_MESSAGES_DEBUG
        size_t listRequests;
        size_t fetchWarnings;
        bool modeLine;
    };
    const Case cases[] = {
        { "blocking off", false, true, "", 0, 0, false },
        { "blocking on", true, true, "", 1, 0, false },
        { "blocking on, offline", true, false, "", 0, 1, false },
        { "blocking off, offline", false, false, "", 0, 0, false },
        // The same start with the shell's debug lines asked for shows they are still there.
        { "debug lines asked for", false, false, "Sitewrap-shell", 0, 0, true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        TestTemporaryHome home;
        TestSessionBus bus { home.environment() };
        TestHttpServer server;
        server.handle("/home", [](const TestHttpRequest&) {
            return TestHttpResponse { .body = "<html><head><title>Quiet home</title></head><body>home</body></html>" };
        });
        server.handle("/list.json", [](const TestHttpRequest&) {
            return TestHttpResponse { .contentType = "application/json",
                                      .body = R"([{"trigger": {"url-filter": "/ads/"}, "action": {"type": "block"}}])" };
        });
        TestSiteApplication application(home, "Quiet Demo", server.url("/home"));
        const std::string settingsPath = application.settingsFolder() + "settings.json";
        auto settings = readJson(settingsPath);
        settings["blockAds"] = row.blockAds;
        std::ofstream(settingsPath, std::ios::trunc) << settings.dump();
        if (row.listServed)
            KVUserDefaults(KVUserDefaults::pathForBundleIdentifier(KVBundle(application.bundlePath()).bundleIdentifier()))
                .setObjectForKey(server.url("/list.json"), AdsContentBlockRefresh::refreshURLDefaultsKey);
        auto environment = application.environment(bus);
        environment["G_MESSAGES_DEBUG"] = row.debugDomains;

        TestProcess process({ application.executable() }, environment);
        ASSERT_TRUE(server.waitForRequest("/home", 60s)) << process.output();
        // The history is saved seconds after the home page has loaded: by then the window has
        // taken the page's colour and the start's fetch, if any, has long been sent.
        EXPECT_TRUE(testWaitUntil([&] { return readJson(application.settingsFolder() + "history.json").contains("Quiet home"); }, 60s))
            << process.output();
        if (row.listRequests) {
            EXPECT_TRUE(server.waitForRequest("/list.json", 60s)) << process.output();
        }
        if (row.fetchWarnings) {
            EXPECT_TRUE(process.waitForOutput("Ads block list not fetched", 60s)) << process.output();
        }
        if (row.modeLine) {
            EXPECT_TRUE(process.waitForOutput(" MODE.....", 60s)) << process.output();
        }
        process.signal(SIGTERM);
        ASSERT_EQ(process.waitForExit(30s), 0) << process.output();

        const std::string output = process.output();
        EXPECT_EQ(server.requestCount("/list.json"), row.listRequests) << output;
        EXPECT_EQ(linesContaining(output, "MODE....."), row.modeLine ? 1u : 0u) << output;
        EXPECT_EQ(linesContaining(output, "Ads block"), row.fetchWarnings) << output;
        EXPECT_EQ(linesContaining(output, "Sitewrap-browsing-WARNING **: "), row.fetchWarnings) << output;
        if (!row.modeLine) {
            // Nothing else of the program's own: every line it logs names its domain.
            EXPECT_EQ(linesContaining(output, "): Sitewrap-"), row.fetchWarnings) << output;
        }
    }
}
