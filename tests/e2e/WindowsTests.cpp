/*
 * Launches a real site application against a local HTTP server and judges its window handling by
 * what it leaves behind: the paths requested from the server, the restore.json written on quit
 * and, in the last test, the number of web processes. Each test builds a WindowSite, writes the
 * settings, launches, waits for a request that shows the page was asked for, and quits with
 * SIGTERM. The stores are written before the launch and read after the exit, so test and
 * application do not use them at the same time.
 */
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "TestWebProcesses.h"
#include "logic/stores/KVAtomicFile.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// A site application with prepared stores, started and stopped like a user would.
struct WindowSite {
    // The order of the members matters: the bus needs the environment of the home, and the
    // application needs both the home and an address of the server. Destruction runs backwards, so
    // the application goes before the server, the bus and the folder it depends on.
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestHttpServer server;
    std::unique_ptr<TestSiteApplication> application;

    WindowSite()
    {
        // The lambda copies a pointer to a string literal, which stays valid after the loop. Each
        // page carries its own path as its title and text.
        for (const char* path : { "/home", "/a", "/b", "/c", "/opened" })
            server.handle(path, [path](const TestHttpRequest&) {
                TestHttpResponse response;
                response.body = std::string("<html><head><title>") + path + "</title></head><body>" + path + "</body></html>";
                return response;
            });
        application = std::make_unique<TestSiteApplication>(home, "Window Demo", server.url("/home"));
    }

    // File names are appended without a separator, so settingsFolder() has to end with one. The
    // temporary stream closes at the end of the statement, which puts the whole content in the
    // file before a launch can follow.
    void write(const std::string& file, const nlohmann::json& contents)
    {
        std::ofstream(application->settingsFolder() + file, std::ios::trunc) << contents.dump();
    }
    // When the read yields no value the result is JSON null, and malformed text gives a discarded
    // value instead of an exception, because parse is told not to throw.
    nlohmann::json read(const std::string& file)
    {
        return nlohmann::json::parse(KVAtomicFile::read(application->settingsFolder() + file).value_or("null"), nullptr, false);
    }
    // True means that the path was requested at least count times, not that the page has finished
    // loading.
    bool waitFor(const std::string& path, size_t count = 1)
    {
        return testWaitUntil([&] { return server.requestCount(path) >= count; }, 60s);
    }
    // Exit status 0 shows that the application handled the signal rather than being killed by it.
    // A failed ASSERT leaves only this function, so the calling test carries on with its own
    // checks.
    static void quit(TestProcess& process)
    {
        process.signal(SIGTERM);
        ASSERT_EQ(process.waitForExit(30s), 0) << process.output();
    }
};

// Adds the two entries shared by the tests to the switches of one test. Both are assigned last, so
// they replace equal keys in the argument.
nlohmann::json behaviour(nlohmann::json values)
{
    values["version"] = 1.1;
    values["dontSendToPreviousPageOnDelete"] = false;
    return values;
}

} // namespace

TEST(Windows, RestoringBringsBackEveryWindowWithItsTabsAndFrameAndQuitWritesThemInOrder)
{
    WindowSite site;
    site.write("behavior.json", behaviour({ { "restoreWindowsAndTabs", true } }));
    // Two tabs in one window and one in the other, with different frames, so that a mixed-up
    // window, tab or frame shows in the comparison after the quit.
    nlohmann::json restore = {
        { "version", 1.1 },
        { "window0", { { "url", { site.server.url("/a"), site.server.url("/b") } }, { "windowFrame", "{{100, 200}, {900, 600}}" } } },
        { "window1", { { "url", { site.server.url("/c") } }, { "windowFrame", "{{300, 150}, {700, 500}}" } } },
    };
    site.write("restore.json", restore);

    auto process = site.application->launch(site.bus);
    for (const char* path : { "/a", "/b", "/c" })
        ASSERT_TRUE(site.waitFor(path)) << path << process->output();
    // Restored windows take the place of the start page, so it must not have been requested at
    // all.
    EXPECT_EQ(site.server.requestCount("/home"), 0u);
    // The pages have loaded once their titles are in the history; quitting before would save the
    // URLs as they were typed, which are the same here.
    WindowSite::quit(*process);

    // JSON objects compare equal whatever the order of their keys, but the url arrays must match
    // tab by tab.
    auto written = site.read("restore.json");
    EXPECT_EQ(written, restore) << written.dump(2);
}

TEST(Windows, WithoutRestoringQuitStoresOnlyTheFirstWindowsFrameAndKeepsTheRest)
{
    WindowSite site;
    site.write("behavior.json", behaviour({ { "restoreWindowsAndTabs", false } }));
    // Neither window1 nor the unrelated key belongs to the single window of this run; both are
    // there to show that quitting changes the file without rewriting it from scratch.
    site.write("restore.json", { { "version", 1.1 }, { "window1", { { "url", { "https://kept.example/" } } } }, { "other", 5 } });

    auto process = site.application->launch(site.bus);
    ASSERT_TRUE(site.waitFor("/home")) << process->output();
    WindowSite::quit(*process);

    auto written = site.read("restore.json");
    EXPECT_EQ(written["window1"]["url"][0], "https://kept.example/");
    EXPECT_EQ(written["other"], 5);
    // This would also hold if window0 were absent, since indexing then creates a null. Reading the
    // frame as a string below is what requires an entry to have been written.
    EXPECT_FALSE(written["window0"].contains("url"));
    // A creation-tool application opens at its profile's size, centred.
    std::string frame = written["window0"]["windowFrame"].get<std::string>();
    // Only the size is compared, because the origin of a centred window depends on the screen.
    EXPECT_NE(frame.find("{1200, 800}}"), std::string::npos) << frame;
}

TEST(Windows, TheMobileVersionOpensA320By400WindowAtTheScreenOrigin)
{
    WindowSite site;
    // No restore.json is prepared here, so the frame read at the end can only come from this run.
    site.write("behavior.json", behaviour({ { "mobileVersion", true } }));

    auto process = site.application->launch(site.bus);
    ASSERT_TRUE(site.waitFor("/home")) << process->output();
    WindowSite::quit(*process);

    EXPECT_EQ(site.read("restore.json")["window0"]["windowFrame"], "{{0, 0}, {320, 400}}");
}

TEST(Windows, AUrlHandedToTheRunningApplicationOpensWhereTheSettingsSay)
{
    struct Case {
        unsigned openLinksIn;
        size_t windows;
        std::vector<std::string> firstWindowPaths;
    };
    // 0 opens a second window, 1 adds a tab behind the first, 2 replaces the page in the existing
    // tab, and 3 leaves the window as it was. The paths are the tabs of window0 in order.
    const Case cases[] = {
        { 0, 2, { "/home" } },
        { 1, 1, { "/home", "/opened" } },
        { 2, 1, { "/opened" } },
        { 3, 1, { "/home" } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.openLinksIn);
        WindowSite site;
        // Restoring is switched on so that quitting writes the url lists; without it window0 is
        // stored with its frame only.
        site.write("behavior.json", behaviour({ { "restoreWindowsAndTabs", true }, { "openLinksKey", testCase.openLinksIn } }));
        auto process = site.application->launch(site.bus);
        ASSERT_TRUE(site.waitFor("/home")) << process->output();

        // The second launch hands its address to the running process and ends with status 0, while
        // the first process stays up and acts on it.
        auto opener = site.application->launch(site.bus, { site.server.url("/opened") });
        ASSERT_EQ(opener->waitForExit(30s), 0) << opener->output();
        // The output of the first process proves that the address arrived. With setting 3 no
        // request follows, so without this wait a count of zero could just mean that nothing had
        // been handed over yet.
        ASSERT_TRUE(process->waitForOutput("url = " + site.server.url("/opened"), 30s)) << process->output();
        if (testCase.openLinksIn <= 2)
            ASSERT_TRUE(site.waitFor("/opened")) << process->output();
        else
            EXPECT_EQ(site.server.requestCount("/opened"), 0u);
        // Titles arrive once the pages have loaded, so the quit sees the final URLs.
        testWaitUntil([] { return false; }, 500ms);
        WindowSite::quit(*process);

        auto written = site.read("restore.json");
        size_t windows = 0;
        // rfind with position 0 matches only at the start of the key, and each match adds 1. The
        // keys version, window0 and window1 therefore give 2.
        for (const auto& [key, value] : written.items())
            windows += key.rfind("window", 0) == 0;
        EXPECT_EQ(windows, testCase.windows) << written.dump(2);
        std::vector<std::string> expected;
        for (const auto& path : testCase.firstWindowPaths)
            expected.push_back(site.server.url(path));
        EXPECT_EQ(written["window0"]["url"], expected) << written.dump(2);
    }
}

// A window opened for an address another program hands over shows the same site as the window in
// front, and shows it sooner in the web process that already runs: no second web process starts,
// and the handed page still runs its own script.
TEST(Windows, AWindowOpenedForAHandedUrlJoinsTheFrontWindowsWebProcess)
{
    WindowSite site;
    // The page asks for /ran from its script, so a request for that path shows that the script ran
    // and not merely that the HTML was delivered.
    site.server.handle("/scripted", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><head><title>Scripted</title></head><body><script>fetch('/ran');</script></body></html>";
        return response;
    });
    site.server.handle("/ran", [](const TestHttpRequest&) { return TestHttpResponse { .body = "ran" }; });
    site.write("behavior.json", behaviour({ { "openLinksKey", 0 } }));
    auto process = site.application->launch(site.bus);
    ASSERT_TRUE(site.waitFor("/home")) << process->output();
    // The starting count has to be exactly one, or the same check after the second window would
    // prove nothing about sharing.
    ASSERT_EQ(testWebProcessesUnder(process->pid()).size(), 1u);

    auto opener = site.application->launch(site.bus, { site.server.url("/scripted") });
    ASSERT_EQ(opener->waitForExit(30s), 0) << opener->output();
    ASSERT_TRUE(site.waitFor("/ran")) << process->output();
    // Counted after /ran has arrived, when the handed page is certainly running in some web
    // process.
    EXPECT_EQ(testWebProcessesUnder(process->pid()).size(), 1u);
    WindowSite::quit(*process);
}
