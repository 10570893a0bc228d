#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// A 1x1 transparent PNG.
constexpr const char* pngDataUrl = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

struct Opened {
    nlohmann::json restore;
    nlohmann::json history;
    size_t popupRequests = 0;
};

// Starts an application whose home page opens `target` with window.open as it loads, and quits it
// once the page had the time to do so.
Opened openFromPage(const std::string& target, bool openTabInsteadWindow, bool waitForPopup, const char* openedTitle = nullptr)
{
    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestHttpServer server;
    server.handle("/opener", [target](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><head><title>Opener</title></head><body><script>window.open('" + target + "');</script></body></html>";
        return response;
    });
    server.handle("/popup", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><head><title>Popup</title></head><body>popup</body></html>";
        return response;
    });
    TestSiteApplication application(home, "Popup Demo", server.url("/opener"));
    std::ofstream(application.settingsFolder() + "behavior.json")
        << nlohmann::json { { "restoreWindowsAndTabs", true }, { "openTabWindow", openTabInsteadWindow },
                            { "dontSendToPreviousPageOnDelete", false }, { "version", 1.1 } }.dump();

    auto process = application.launch(bus);
    EXPECT_TRUE(testWaitUntil([&] { return server.requestCount("/opener") > 0; }, 60s)) << process->output();
    if (waitForPopup) {
        EXPECT_TRUE(testWaitUntil([&] { return server.requestCount("/popup") > 0; }, 30s)) << process->output();
    }
    auto read = [&](const char* file) {
        return nlohmann::json::parse(KVAtomicFile::read(application.settingsFolder() + file).value_or("null"), nullptr, false);
    };
    // A page that opens something is seen in the history the running application writes seconds
    // after each visit; one that must open nothing gets a moment to do it anyway.
    if (openedTitle) {
        EXPECT_TRUE(testWaitUntil([&] { return read("history.json").contains(openedTitle); }, 30s)) << process->output();
    }
    testWaitUntil([] { return false; }, 1500ms);
    process->signal(SIGTERM);
    EXPECT_EQ(process->waitForExit(30s), 0) << process->output();

    return { read("restore.json"), read("history.json"), server.requestCount("/popup") };
}

size_t windowCount(const nlohmann::json& restore)
{
    size_t windows = 0;
    for (const auto& [key, value] : restore.items())
        windows += key.rfind("window", 0) == 0;
    return windows;
}

} // namespace

// A page's window without a context-menu command behind it opens as a tab of the same window,
// whatever the tab-or-window setting says (that setting is for the "open in new window" commands).
TEST(PageWindows, WindowOpenBecomesANewTabOfTheOpeningWindow)
{
    for (bool tabs : { true, false }) {
        SCOPED_TRACE(tabs ? "tabs instead of windows" : "windows");
        Opened opened = openFromPage("/popup", tabs, true, "Popup");
        EXPECT_EQ(opened.popupRequests, 1u);
        EXPECT_EQ(windowCount(opened.restore), 1u) << opened.restore.dump(2);
        auto urls = opened.restore["window0"]["url"];
        ASSERT_TRUE(urls.is_array() && urls.size() == 2) << opened.restore.dump(2);
        EXPECT_NE(urls[1].get<std::string>().find("/popup"), std::string::npos) << opened.restore.dump(2);
    }
}

TEST(PageWindows, AnImageDataUrlOpensItsOwnPageAndPlainTextOpensNothing)
{
    Opened image = openFromPage(pngDataUrl, true, false, "Display - png");
    EXPECT_TRUE(image.history.contains("Display - png")) << image.history.dump(2);
    EXPECT_EQ(image.restore["window0"]["url"].size(), 2u) << image.restore.dump(2);

    Opened text = openFromPage("data:text/plain;base64,aGVsbG8=", true, false);
    EXPECT_EQ(windowCount(text.restore), 1u);
    EXPECT_EQ(text.restore["window0"]["url"].size(), 1u) << text.restore.dump(2);
}
