#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "stores/KVAtomicFile.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

struct LaunchedSite {
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestHttpServer server;

    LaunchedSite()
    {
        server.handle("/home", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = "<html><head><title>Home</title></head><body>home</body></html>";
            return response;
        });
    }
};

nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

} // namespace

TEST(Launch, ABundleFromTheCreationToolLoadsItsHomePageWithSettingsInItsOwnFolder)
{
    LaunchedSite site;
    TestSiteApplication application(site.home, "Launch Demo", site.server.url("/home"));

    EXPECT_EQ(application.settingsFolder(), site.home.dataHome() + "/Tarvo/" + application.uniqueID() + "/");
    EXPECT_EQ(readJson(application.settingsFolder() + "settings.json")["main_url"], site.server.url("/home"));

    auto process = application.launch(site.bus);
    auto request = site.server.waitForRequest("/home", 60s);
    ASSERT_TRUE(request) << process->output();
    EXPECT_TRUE(process->running());
    // The engine keeps its website data beside the settings, not in a folder shared with others.
    EXPECT_TRUE(std::filesystem::is_directory(application.settingsFolder() + "WebsiteData"));

    process->signal(SIGTERM);
    EXPECT_EQ(process->waitForExit(30s), 0) << process->output();
}

TEST(Launch, TerminationSignalsSaveTheSettingsAndKeepKeysTheRuntimeDoesNotKnow)
{
    for (int signalNumber : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(strsignal(signalNumber));
        LaunchedSite site;
        TestSiteApplication application(site.home, "Signal Demo", site.server.url("/home"));
        std::string settingsPath = application.settingsFolder() + "settings.json";
        auto settings = readJson(settingsPath);
        settings["keyFromANewerVersion"] = { { "nested", { 1, 2, 3 } } };
        {
            // Pretty-printed on purpose: the runtime writes compact JSON, so a rewrite is visible.
            std::ofstream(settingsPath, std::ios::trunc) << settings.dump(2);
        }

        auto process = application.launch(site.bus);
        ASSERT_TRUE(site.server.waitForRequest("/home", 60s)) << process->output();
        process->signal(signalNumber);
        ASSERT_EQ(process->waitForExit(30s), 0) << process->output();
        // Tearing the windows down must not touch widgets that are already gone.
        EXPECT_EQ(process->output().find("-CRITICAL **"), std::string::npos) << process->output();
        EXPECT_EQ(process->output().find("invalid unclassed pointer"), std::string::npos) << process->output();

        std::string written = KVAtomicFile::read(settingsPath).value_or("");
        EXPECT_EQ(written, settings.dump());
    }
}

TEST(Launch, StartingARunningApplicationAgainReachesItsReopenHandler)
{
    LaunchedSite site;
    TestSiteApplication application(site.home, "Reopen Demo", site.server.url("/home"));
    auto first = application.launch(site.bus);
    ASSERT_TRUE(site.server.waitForRequest("/home", 60s)) << first->output();

    auto second = application.launch(site.bus);
    EXPECT_EQ(second->waitForExit(30s), 0) << second->output();
    EXPECT_TRUE(first->waitForOutput("applicationShouldHandleReopen:hasVisibleWindows:", 30s)) << first->output();
    EXPECT_TRUE(first->running());

    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForExit(30s), 0) << first->output();
}
