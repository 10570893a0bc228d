/*
 * Checks that an enterprise profile given at creation decides what the application loads and
 * stores. The profile is written as a property list, passed to the creation step, and the
 * application is run once and stopped. The server's request counts tell which home page won, and
 * the JSON files are read only after the process has exited.
 */
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVPropertyList.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

TEST(Profile, AnEnterpriseProfileSetsTheHomePageTheAllowListAndTheFixedValuesAtStart)
{
    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestHttpServer server;
    server.handle("/enterprise-home", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><head><title>Enterprise</title></head><body>home</body></html>";
        return response;
    });
    std::string profilePath = home.path() + "/EnterpriseSettings.plist";
    // The temporary stream closes at the end of this statement, so the profile is complete on disk
    // before the application is created from it.
    std::ofstream(profilePath) << KVPropertyList::toXml({
        { "isEnterpriseApp", true },
        { "appName", "Corporate Mail" },
        { "URL", server.url("/enterprise-home") },
        { "whiteListAllowAll", false },
        { "whiteListAllowPatterns", true },
        { "whiteListPatterns", { "127.0.0.1", "intranet.example" } },
        { "hideTitle", true },
        { "windowOpacity", 0.9 },
    });
    // The address given here differs from the profile's URL on purpose: a request for
    // /creation-home would mean the profile was ignored.
    TestSiteApplication application(home, "Profile Demo", server.url("/creation-home"), { "--enterprise", profilePath });

    auto process = application.launch(bus);
    ASSERT_TRUE(testWaitUntil([&] { return server.requestCount("/enterprise-home") > 0; }, 60s)) << process->output();
    EXPECT_EQ(server.requestCount("/creation-home"), 0u);
    process->signal(SIGTERM);
    ASSERT_EQ(process->waitForExit(30s), 0) << process->output();

    auto read = [&](const char* file) {
        return nlohmann::json::parse(KVAtomicFile::read(application.settingsFolder() + file).value_or("null"), nullptr, false);
    };
    auto settings = read("settings.json");
    EXPECT_EQ(settings["main_url"], server.url("/enterprise-home"));
    EXPECT_EQ(settings["hideTitle"], true);
    // This and the next two values do not appear in the profile above, so they must be set apart
    // from its entries.
    EXPECT_EQ(settings["enableJavaScript"], true);
    EXPECT_EQ(settings["blockPopupWindoww"], true);
    EXPECT_EQ(settings["selectNewTab"], true);
    // The profile's windowOpacity is stored under another key. The comparison allows for tiny
    // rounding, as 0.9 has passed through text.
    EXPECT_DOUBLE_EQ(settings["windowOpacityKey"].get<double>(), 0.9);
    auto whitelist = read("whitelist.json");
    EXPECT_EQ(whitelist["allowAll"], false);
    EXPECT_EQ(whitelist["allowPatterns"], true);
    // Array comparison is ordered, so the patterns must keep the profile's sequence.
    EXPECT_EQ(whitelist["pattern"], nlohmann::json::array({ "127.0.0.1", "intranet.example" }));
}
