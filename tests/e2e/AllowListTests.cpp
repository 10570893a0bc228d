#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// A home page that is one big link. Hovering it asks the server for its background, which tells
// the test that the page takes the pointer (no script needed: pages run none by default).
TestHttpResponse homePage(const std::string& linkTarget)
{
    TestHttpResponse response;
    response.body = "<html><head><title>Home</title><style>body{margin:0}a{display:block;height:100vh}"
                    "a:hover{background-image:url(/hovered)}</style></head>"
                    "<body><a id='link' href='" + linkTarget + "'>link</a></body></html>";
    return response;
}

// A site whose home page is one big link, an allow-list that keeps only 127.0.0.1, and a default
// browser stand-in that writes down every address it is given.
struct AllowListSite {
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestDisplay display;
    TestHttpServer server;
    std::string browserRecord = home.path() + "/default-browser.txt";
    std::unique_ptr<TestSiteApplication> application;

    explicit AllowListSite(const std::string& linkTarget, bool openTabInsteadWindow = false)
    {
        server.handle("/home", [linkTarget](const TestHttpRequest&) { return homePage(linkTarget); });
        for (const char* path : { "/inside", "/outside" })
            server.handle(path, [path](const TestHttpRequest&) {
                TestHttpResponse response;
                response.body = std::string("<html><head><title>") + path + "</title></head><body>" + path + "</body></html>";
                return response;
            });

        std::string recorder = home.path() + "/record-browser";
        std::ofstream(recorder) << "#!/bin/sh\necho \"$1\" >> '" << browserRecord << "'\n";
        std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home.dataHome() + "/applications");
        std::ofstream(home.dataHome() + "/applications/sitewrap-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << recorder << " %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::filesystem::create_directories(home.configHome());
        std::ofstream(home.configHome() + "/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=sitewrap-test-browser.desktop\n"
            << "x-scheme-handler/https=sitewrap-test-browser.desktop\n";

        application = std::make_unique<TestSiteApplication>(home, "Allow Demo", server.url("/home"));
        std::ofstream(application->settingsFolder() + "whitelist.json")
            << nlohmann::json { { "allowAll", false }, { "allowPatterns", true }, { "pattern", { "127.0.0.1" } } }.dump();
        std::ofstream(application->settingsFolder() + "behavior.json")
            << nlohmann::json { { "restoreWindowsAndTabs", true }, { "openTabWindow", openTabInsteadWindow },
                                { "dontSendToPreviousPageOnDelete", false }, { "version", 1.1 } }.dump();
    }

    // Clicks the middle of the screen, where the page's one link is, as a person would.
    bool click(const std::string& modifier = {})
    {
        if (!pointAtLink())
            return false;
        std::vector<std::string> command { "mousemove", "960", "600" };
        if (!modifier.empty())
            command.insert(command.end(), { "keydown", modifier });
        command.insert(command.end(), { "click", "1" });
        if (!modifier.empty())
            command.insert(command.end(), { "keyup", modifier });
        return display.xdotool(command).has_value();
    }

    // Moves the pointer over the link until the page shows it is hovered: on a busy machine the
    // window can be mapped before the page takes pointer events, and a click then would be lost.
    bool pointAtLink()
    {
        return display.pointUntil(960, 600, [&] { return server.requestCount("/hovered") > 0; });
    }

    std::unique_ptr<TestProcess> launchAndWaitForHome()
    {
        auto process = application->launch(bus, {}, &display);
        EXPECT_TRUE(testWaitUntil([&] { return server.requestCount("/home") > 0; }, 60s)) << process->output();
        return process;
    }

    nlohmann::json quitAndReadRestore(TestProcess& process)
    {
        process.signal(SIGTERM);
        EXPECT_EQ(process.waitForExit(30s), 0) << process.output();
        return nlohmann::json::parse(KVAtomicFile::read(application->settingsFolder() + "restore.json").value_or("null"), nullptr, false);
    }
};

} // namespace

TEST(AllowList, ALinkOutsideTheListGoesToTheDefaultBrowserAndNeverReachesTheServer)
{
    // The link names the same server by another host name, which the list does not allow.
    AllowListSite site("/outside");
    std::string outside = "http://localhost:" + std::to_string(site.server.port()) + "/outside";
    site.server.handle("/home", [outside](const TestHttpRequest&) { return homePage(outside); });
    auto process = site.launchAndWaitForHome();
    ASSERT_TRUE(site.click());

    ASSERT_TRUE(testWaitUntil([&] { return KVAtomicFile::read(site.browserRecord).value_or("").find(outside) != std::string::npos; }, 30s))
        << process->output();
    EXPECT_EQ(site.server.requestCount("/outside"), 0u);
    site.quitAndReadRestore(*process);
}

TEST(AllowList, ALinkInsideLoadsAndACtrlClickOpensItInANewTab)
{
    for (bool withControl : { false, true }) {
        SCOPED_TRACE(withControl ? "Ctrl-click" : "click");
        AllowListSite site("/inside", true);
        auto process = site.launchAndWaitForHome();
        ASSERT_TRUE(site.click(withControl ? "ctrl" : ""));
        ASSERT_TRUE(testWaitUntil([&] { return site.server.requestCount("/inside") > 0; }, 30s)) << process->output();
        std::vector<std::string> expected = withControl
            ? std::vector<std::string> { site.server.url("/home"), site.server.url("/inside") }
            : std::vector<std::string> { site.server.url("/inside") };
        // The request reaches the server before the tab takes the new address; the running
        // application writes its windows seconds after they change, which tells when it has.
        std::string restorePath = site.application->settingsFolder() + "restore.json";
        EXPECT_TRUE(testWaitUntil([&] {
            auto written = nlohmann::json::parse(KVAtomicFile::read(restorePath).value_or("null"), nullptr, false);
            return written.is_object() && written["window0"]["url"] == expected;
        }, 30s)) << process->output();

        auto restore = site.quitAndReadRestore(*process);
        EXPECT_EQ(restore["window0"]["url"], expected) << restore.dump(2);
        EXPECT_EQ(KVAtomicFile::read(site.browserRecord), std::nullopt);
    }
}

TEST(AllowList, ARedirectToAnOutsideHostIsStoppedInTheBundlesWebProcessAndHandedOutOnce)
{
    // The link stays on the site; its answer redirects to a host the list does not allow, which the
    // application cannot judge before the redirect is followed: the web process does.
    AllowListSite site("/redirect");
    TestHttpServer outside({}, 0, "127.0.0.2");
    outside.handle("/outside", [](const TestHttpRequest&) { return TestHttpResponse {}; });
    site.server.handle("/redirect", [&](const TestHttpRequest&) {
        TestHttpResponse response;
        response.status = 302;
        response.headers["Location"] = outside.url("/outside");
        return response;
    });
    auto process = site.launchAndWaitForHome();
    ASSERT_TRUE(site.click());

    ASSERT_TRUE(testWaitUntil([&] { return KVAtomicFile::read(site.browserRecord).value_or("").find(outside.url("/outside")) != std::string::npos; }, 30s))
        << process->output();
    auto restore = site.quitAndReadRestore(*process);
    EXPECT_EQ(KVAtomicFile::read(site.browserRecord), outside.url("/outside") + "\n");
    EXPECT_TRUE(outside.requests().empty());
    EXPECT_EQ(restore["window0"]["url"], std::vector<std::string> { site.server.url("/home") }) << restore.dump(2);
}
