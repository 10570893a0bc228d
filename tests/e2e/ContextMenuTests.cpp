#include "TestRunningSite.h"
#include "TestWait.h"
#include "logic/browsing/KVBrowsingDefaults.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVUserDefaults.h"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// A page that reports each showing (also from the back-forward cache), each edit of its field and
// each change of its view's size.
TestHttpResponse reportingPage(const std::string& name, const std::string& body)
{
    TestHttpResponse response;
    response.headers["Cache-Control"] = "no-store";
    response.body = "<html><head><title>" + name + "</title><script>"
                    "addEventListener('pageshow', () => fetch('/shown/" + name + "', { cache: 'no-store' }));"
                    "addEventListener('input', (event) => fetch('/edited?value=' + encodeURIComponent(event.target.value), { cache: 'no-store' }));"
                    "addEventListener('resize', () => fetch('/resized/" + name + "', { cache: 'no-store' }));"
                    "addEventListener('mousemove', () => fetch('/pointed/" + name + "', { cache: 'no-store' }), { once: true });"
                    "</script></head><body style='margin:0;height:3000px'>" + body + "</body></html>";
    return response;
}

// The site application on a display of its own, with page JavaScript on. The link fills the top of
// the page, so a point of the window's upper part is over it, the text field sits right under it
// and further down is a long paragraph of the body. (A field straight inside the body would make the body count as a
// text field for the focus test, which looks at the focused node's children too.)
struct MenuSite : TestRunningSite {
    explicit MenuSite(bool deleteKeyKeepsPage, bool developerExtras = false)
    {
        server.handle("/start", [](const TestHttpRequest&) {
            return reportingPage("start", "<a href='/home' style='display:block;width:100%;height:300px'>home</a>");
        });
        server.handle("/home", [](const TestHttpRequest&) {
            return reportingPage("home", "<a href='/target' style='display:block;width:100%;height:300px'>target</a>"
                                         "<div><input id='field' type='text' value='abc' style='width:600px;height:40px;margin:0'></div>"
                                         "<p style='height:2000px;margin:0'>A long paragraph the body clicks land in.</p>");
        });
        server.handle("/target", [](const TestHttpRequest&) { return reportingPage("target", "<p>target</p>"); });
        server.handle("/shown/start", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        server.handle("/pointed/start", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        server.handle("/shown/home", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        server.handle("/shown/target", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        server.handle("/edited", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        server.handle("/resized/home", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        makeApplication("Menu Demo", server.url("/start"));
        storeSiteSettings({ { "enableJavaScript", true } });
        storeFile("behavior.json", { { "restoreWindowsAndTabs", true }, { "dontSendToPreviousPageOnDelete", deleteKeyKeepsPage }, { "version", 1.1 } });
        if (developerExtras)
            KVUserDefaults(KVUserDefaults::pathForBundleIdentifier(KVBundle(application->bundlePath()).bundleIdentifier()))
                .setObjectForKey(true, KVBrowsingDefaults::developerExtrasKey);
    }

    // Starts the application and follows the start page's link to the page under test, so there
    // is a page to go back to.
    void launchOnHome()
    {
        launch();
        ASSERT_TRUE(waitFor("/shown/start", 1)) << process->output();
        // Without a window manager the keyboard follows the pointer.
        ASSERT_TRUE(display.pointUntil(960, 250, [&] { return server.requestCount("/pointed/start") > 0; })) << process->output();
        ASSERT_TRUE(display.xdotool({ "click", "1" }));
        ASSERT_TRUE(waitFor("/shown/home", 1)) << process->output();
    }
    // A right click at the point, and the menu's window up before any key is sent.
    void openMenuAt(const std::string& x, const std::string& y)
    {
        ASSERT_TRUE(display.xdotool({ "mousemove", x, y }));
        const size_t shown = display.visibleWindowsNamed("").size();
        ASSERT_TRUE(display.xdotool({ "click", "3" }));
        ASSERT_TRUE(testWaitUntil([&] { return display.visibleWindowsNamed("").size() > shown; }, 30s)) << process->output();
        // The menu opens under the pointer; away from it, only the keys choose.
        ASSERT_TRUE(display.xdotool({ "mousemove", "700", "700" }));
    }
    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> arguments { "key", "--delay", "150" };
        arguments.insert(arguments.end(), names.begin(), names.end());
        return display.xdotool(arguments).has_value();
    }
    bool waitFor(const std::string& path, size_t count) { return testWaitUntil([&] { return server.requestCount(path) >= count; }, 30s); }
    bool edited(const std::string& value)
    {
        return testWaitUntil([&] {
            for (const auto& request : server.requests())
                if (request.path == "/edited" && request.query == "value=" + value)
                    return true;
            return false;
        }, 30s);
    }
    nlohmann::json quitAndReadRestore()
    {
        process->signal(SIGTERM);
        EXPECT_EQ(process->waitForExit(30s), 0) << process->output();
        process.reset();
        return nlohmann::json::parse(KVAtomicFile::read(application->settingsFolder() + "restore.json").value_or("null"), nullptr, false);
    }
};

} // namespace

// The right click over a link opens the application's menu: its second entry, right after
// "Open Link", is "Open Link in New Tab", and choosing it with the keyboard opens the link in a
// second tab while the page stays where it is.
TEST(ContextMenu, OpenLinkInNewTabFollowsOpenLinkAndOpensTheLinkInASecondTab)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    MenuSite site(false);
    site.launchOnHome();
    site.openMenuAt("960", "250");
    // The first entry is "Open Link" (it would load the link here), the second opens a tab.
    ASSERT_TRUE(site.keys({ "Down", "Down", "Return" }));
    ASSERT_TRUE(site.waitFor("/shown/target", 1)) << site.process->output();

    // The running application writes its windows seconds after they change.
    std::string restorePath = site.application->settingsFolder() + "restore.json";
    std::vector<std::string> expected { site.server.url("/home"), site.server.url("/target") };
    EXPECT_TRUE(testWaitUntil([&] {
        auto written = nlohmann::json::parse(KVAtomicFile::read(restorePath).value_or("null"), nullptr, false);
        return written.is_object() && written["window0"]["url"] == expected;
    }, 30s)) << site.process->output();
    auto restore = site.quitAndReadRestore();
    EXPECT_EQ(restore["window0"]["url"], expected) << restore.dump(2);
    EXPECT_EQ(site.server.requestCount("/shown/home"), 1u);
}

// With the Delete setting on, BackSpace on the page body leaves the page alone and in the text
// field deletes the character before the caret; with it off, BackSpace on the body goes back.
TEST(ContextMenu, BackSpaceGoesBackOnlyWhenTheSettingAllowsAndAlwaysEditsAField)
{
    TEST_NEEDS_X11(TestX11Only::clicksAtPlaces);
    for (bool keepsPage : { true, false }) {
        SCOPED_TRACE(keepsPage ? "Delete keeps the page" : "Delete goes back");
        MenuSite site(keepsPage);
        site.launchOnHome();
        // A click into the page's text, below the field, gives the page the keyboard.
        ASSERT_TRUE(site.display.xdotool({ "mousemove", "960", "800" }));
        ASSERT_TRUE(site.display.xdotool({ "click", "1" }));
        ASSERT_TRUE(site.keys({ "BackSpace" }));
        if (!keepsPage) {
            EXPECT_TRUE(site.waitFor("/shown/start", 2)) << site.process->output();
            continue;
        }
        // The field edits; its report comes after the body's key had its answer.
        // The field sits right under the link.
        ASSERT_TRUE(site.display.xdotool({ "mousemove", "600", "540" }));
        ASSERT_TRUE(site.display.xdotool({ "click", "1" }));
        ASSERT_TRUE(site.keys({ "End", "BackSpace" }));
        EXPECT_TRUE(site.edited("ab")) << site.process->output();
        EXPECT_EQ(site.server.requestCount("/shown/start"), 1u);
        EXPECT_EQ(site.server.requestCount("/shown/home"), 1u);
    }
}

// The page body's menu ends with "Inspect Element" only when the user turned developer extras on:
// its last entry then docks the inspector under the page, which makes the page's view smaller;
// otherwise the last entry is the engine's "Reload".
TEST(ContextMenu, InspectElementIsTheLastEntryOnlyWithDeveloperExtrasOn)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    for (bool extras : { false, true }) {
        SCOPED_TRACE(extras ? "developer extras on" : "developer extras off");
        MenuSite site(false, extras);
        site.launchOnHome();
        site.openMenuAt("960", "900");
        ASSERT_TRUE(site.keys({ "Up", "Return" }));
        if (extras) {
            EXPECT_TRUE(site.waitFor("/resized/home", 1)) << site.process->output();
            EXPECT_EQ(site.server.requestCount("/shown/home"), 1u);
        } else {
            EXPECT_TRUE(site.waitFor("/shown/home", 2)) << site.process->output();
            EXPECT_EQ(site.server.requestCount("/resized/home"), 0u);
        }
    }
}
