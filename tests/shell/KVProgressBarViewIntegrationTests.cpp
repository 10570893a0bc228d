/*
 * Runs a real browser window against a local server to check that its single progress line belongs
 * to the selected tab. A slow page keeps the first tab loading while a second is opened and
 * selected, and then the first is selected again. The whole sequence runs twice, with the hiding
 * setting off and on.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestWait.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/KVProgressBarView.h"

#include <gtest/gtest.h>
#include <gtkmm/container.h>

using namespace std::chrono_literals;

namespace {

// The window's progress line, wherever the tab controller keeps it.
KVProgressBarView* progressLineIn(Gtk::Widget& widget)
{
    // Searches depth first and returns the first match, or null if there is none. The pointer
    // belongs to the widget tree, so it must not outlive the window.
    if (auto* line = dynamic_cast<KVProgressBarView*>(&widget))
        return line;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children())
            if (KVProgressBarView* line = progressLineIn(*child))
                return line;
    return nullptr;
}

} // namespace

TEST(KVProgressBarView, TheLineShowsTheLoadOfTheSelectedTabUnlessTheSettingHidesIt)
{
    TestHttpServer server;
    server.handle("/slow", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><body>slow</body></html>";
        // The delay keeps the load going long enough for the tab switches below to happen in the
        // middle of it.
        response.delay = 3s;
        return response;
    });
    struct Case {
        const char* how;
        bool hideSetting;
    };
    const Case cases[] = { { "the line in use", false }, { "the line hidden by the setting", true } };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        // Set before the window is built, so the window starts out with the setting in place.
        KVSettingsManager::sharedManager().setHideProgressBar(row.hideSetting);
        TestBrowserWindow browser;
        KVProgressBarView* line = progressLineIn(browser.tabs.view());
        ASSERT_TRUE(line);
        EXPECT_FALSE(line->get_visible());

        KVWebViewController& first = browser.selected();
        first.loadRequest(server.url("/slow"));
        ASSERT_TRUE(testWaitUntilIterating([&] { return first.webview()->isLoading(); }, 10s));
        EXPECT_EQ(line->get_visible(), !row.hideSetting);

        // Another tab selected: the line follows that tab's load, not the one still going on.
        browser.tabs.addNewTab();
        KVWebViewController* second = browser.tabs.selectedWebViewController();
        ASSERT_TRUE(second);
        ASSERT_NE(second, &first);
        // Whether the new tab is loading at this moment is not fixed, so the expected value is
        // taken from its actual state.
        EXPECT_EQ(line->get_visible(), !row.hideSetting && second->webview()->isLoading());
        ASSERT_TRUE(testWaitUntilIterating([&] { return !second->webview()->isLoading(); }, 30s));
        // Waiting for the second tab may outlast the slow response. The check says something only
        // while the first tab is still loading in the background.
        if (first.webview()->isLoading()) {
            EXPECT_FALSE(line->get_visible()) << "the line shows the load of a tab that is not selected";
        }

        // Back on the first tab, the line is that tab's again and goes once its page has come.
        browser.tabs.selectTab(*browser.tabs.tabs().front());
        EXPECT_EQ(line->get_visible(), !row.hideSetting && first.webview()->isLoading());
        // The address is compared as well, so that an idle tab counts as finished only when it
        // shows the slow page.
        ASSERT_TRUE(testWaitUntilIterating([&] { return !first.webview()->isLoading() && first.webview()->url() == server.url("/slow"); }, 30s));
        EXPECT_FALSE(line->get_visible());
        // The value reaches 1.0 in both cases: the setting hides the line but does not stop it
        // from following the load.
        EXPECT_EQ(line->doubleValue(), 1.0);
    }
    // The settings manager is shared by the whole process, so the last case's value would
    // otherwise carry over into later tests.
    KVSettingsManager::sharedManager().setHideProgressBar(false);
}
