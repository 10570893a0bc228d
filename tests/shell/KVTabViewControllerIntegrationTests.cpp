/*
 * Exercises the tab controller inside real browser windows, with pages from a local test server.
 * It covers the tab bar, restoring, closing order, bookmarks, page-made tabs and the allow list.
 * Tests act through the controller or by posting broadcasts, then iterate the main loop until the
 * server's request counts, the web views or the layout show the result. Settings, bookmarks and
 * the allow list are shared by the process, so tests put back values that would disturb later
 * ones.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestLayout.h"
#include "TestWait.h"
#include "engine/browsing/KVNavigationPolicy.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/browsing/KVPageWindowDecision.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/KVBookmarkView.h"
#include "shell/KVTabStyle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Six copies of the 36-character phrase make 216 characters, cut to exactly 200. The cut falls
// inside a word, so the title does not end in a blank that HTML would strip, and it can be
// compared whole.
const std::string longTitle = [] {
    std::string title;
    while (title.size() < 200)
        title += "A very long page title that goes on ";
    return title.substr(0, 200);
}();

// Serves small pages whose title is their own name. Tests declare it before the browser window, so
// the window is destroyed first and the server outlives its pages.
struct Site {
    TestHttpServer server;
    Site()
    {
        // The lambda copies only the pointer, which stays valid after the loop because it points
        // to a string literal.
        for (const char* name : { "a", "b", "c", "one", "two" })
            server.handle(std::string("/") + name, [name](const TestHttpRequest&) {
                TestHttpResponse response;
                response.body = std::string("<html><head><title>") + name + "</title></head><body>" + name + "</body></html>";
                return response;
            });
        server.handle("/long", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = "<html><head><title>" + longTitle + "</title></head><body>long</body></html>";
            return response;
        });
    }
};


// Lets the toolkit lay out what changed.
void settle(TestBrowserWindow& browser)
{
    EXPECT_TRUE(testWaitForLayout(GTK_WIDGET(browser.window.gobj()))) << "the window was not drawn again";
}

} // namespace

TEST(KVTabViewController, TheTabBarShowsOnlyWithTwoOrMoreTabs)
{
    TestBrowserWindow browser;
    settle(browser);
    EXPECT_EQ(browser.tabs.tabBarHeight(), 0);
    EXPECT_FALSE(browser.tabs.tabBar().get_visible());

    browser.tabs.addNewTab();
    settle(browser);
    EXPECT_EQ(browser.tabs.tabBarHeight(), KVTabStyle::barHeight);
    // The line above checks the controller's own figure, this one the space the toolkit really
    // gave the bar, which is why settle() has to come first.
    EXPECT_EQ(browser.tabs.tabBar().get_allocated_height(), 26);
    int tabWidth = browser.tabs.tabs().front()->button().get_allocated_width();
    EXPECT_GE(tabWidth, KVTabStyle::minimumWidth);
    EXPECT_LE(tabWidth, KVTabStyle::maximumWidth);

    browser.tabs.removeCurrentTab();
    settle(browser);
    EXPECT_EQ(browser.tabs.tabsCount(), 1u);
    EXPECT_EQ(browser.tabs.tabBarHeight(), 0);
    EXPECT_FALSE(browser.tabs.tabBar().get_visible());
}

TEST(KVTabViewController, RestoringThreeUrlsGivesThreeTabsWithTheLastSelected)
{
    Site site;
    TestBrowserWindow browser;
    std::vector<std::string> urls { site.server.url("/a"), site.server.url("/b"), site.server.url("/c") };
    EXPECT_TRUE(browser.tabs.restoreUrls(urls));

    // The window already had one tab, and the first address goes into it: three addresses give
    // three tabs, not four.
    ASSERT_EQ(browser.tabs.tabsCount(), 3u);
    EXPECT_EQ(browser.tabs.selectedTab(), browser.tabs.tabs()[2].get());
    // Until a title arrives the label is the address. The main loop has not run since the restore,
    // so no title can have replaced it yet.
    EXPECT_EQ(browser.tabs.tabs()[0]->label(), urls[0]);
    // Restoring uses a bar height of its own, which stays until updateTabBar() is called below.
    EXPECT_EQ(browser.tabs.tabBarHeight(), KVTabStyle::restoringBarHeight);
    for (const char* path : { "/a", "/b", "/c" })
        EXPECT_TRUE(testWaitUntilIterating([&] { return site.server.requestCount(path) > 0; }, 30s)) << path;
    ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.getOpenedUrls() == urls; }, 30s));
    browser.tabs.updateTabBar();
    EXPECT_EQ(browser.tabs.tabBarHeight(), KVTabStyle::barHeight);
}

TEST(KVTabViewController, AnEmptyRestoreSendsTheTabHomeAndABadUrlLoadsNothing)
{
    Site site;
    // Set before the restore, because without a list of addresses the tab goes to this home page.
    KVSettingsManager::sharedManager().setUrl(site.server.url("/one"));
    TestBrowserWindow browser;
    browser.tabs.restoreUrls(std::nullopt);
    EXPECT_TRUE(testWaitUntilIterating([&] { return site.server.requestCount("/one") > 0; }, 30s));

    TestBrowserWindow other;
    other.tabs.restoreUrls(std::vector<std::string> { "not a url at all" });
    EXPECT_EQ(other.tabs.selectedTab()->label(), "not a url at all");
    // The text stays visible as the tab's label, but it is not reported as an opened address.
    EXPECT_TRUE(other.tabs.getOpenedUrls().empty());
}

TEST(KVTabViewController, PageCommandsActOnlyInTheWindowTheyName)
{
    Site site;
    TestBrowserWindow first, second;
    first.tabs.openUrl(site.server.url("/one"));
    second.tabs.openUrl(site.server.url("/two"));
    // Both first loads must be over, with one request each, so that a second request can only come
    // from the reload command.
    ASSERT_TRUE(testWaitUntilIterating([&] {
        return !first.selected().webview()->isLoading() && !second.selected().webview()->isLoading()
            && site.server.requestCount("/one") == 1 && site.server.requestCount("/two") == 1;
    }, 30s));

    // The command is broadcast to all tab controllers, and the window passed along decides which
    // one acts on it.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::reload, { &first.window });
    ASSERT_TRUE(testWaitUntilIterating([&] { return site.server.requestCount("/one") == 2; }, 30s));
    // Gives a reload in the wrong window half a second to reach the server before its count is
    // checked.
    testWaitUntilIterating([] { return false; }, 500ms);
    EXPECT_EQ(site.server.requestCount("/two"), 1u);

    KVNotificationCenter::defaultCenter().post(KVBroadcasts::zoomIn, { &second.window });
    // Zooming happens while the command is being posted, so no wait is needed. One step leads from
    // 1.0 to 1.2.
    EXPECT_DOUBLE_EQ(second.selected().currentZoomFactor(), 1.2);
    EXPECT_DOUBLE_EQ(first.selected().currentZoomFactor(), 1.0);
    second.selected().resetZoom();
}

TEST(KVTabViewController, ClosingATabReturnsToThePriorOneWhenAsked)
{
    auto& settings = KVSettingsManager::sharedManager();
    for (bool returnToPrior : { true, false }) {
        SCOPED_TRACE(returnToPrior ? "returning to the prior tab" : "taking the neighbour");
        settings.setReturnToPrior(returnToPrior);
        TestBrowserWindow browser;
        for (int added = 0; added < 3; ++added)
            browser.tabs.addNewTab();
        // The window starts with one tab, and three were added.
        ASSERT_EQ(browser.tabs.tabsCount(), 4u);
        KVTab& a = *browser.tabs.tabs()[0];
        KVTab& b = *browser.tabs.tabs()[1];
        KVTab& c = *browser.tabs.tabs()[2];
        KVTab& d = *browser.tabs.tabs()[3];
        // This order makes the two rules disagree: the tab selected before b is a, while the
        // right-hand neighbour of b is c.
        browser.tabs.selectTab(d);
        browser.tabs.selectTab(a);
        browser.tabs.selectTab(b);

        browser.tabs.removeTab(b);
        EXPECT_EQ(browser.tabs.selectedTab(), returnToPrior ? &a : &c);
        // The order list ends with the selected tab, and the closed tab must have left it, so 4
        // entries become 3.
        EXPECT_EQ(browser.tabs.tabsOrder().back(), browser.tabs.selectedTab());
        EXPECT_EQ(browser.tabs.tabsOrder().size(), 3u);
    }
    settings.setReturnToPrior(false);
}

TEST(KVTabViewController, PageWindowsBecomeSelectedTabsWhenTabsAreWantedInstead)
{
    auto& behavior = KVBehaviorManager::sharedManager();
    auto& settings = KVSettingsManager::sharedManager();
    behavior.setOpenTabInsteadWindow(true);
    // Off on purpose: a window made by a page must become the selected tab all the same, and
    // without switching this setting on for good.
    settings.setSelectNewTab(false);
    TestBrowserWindow browser;
    auto opened = std::make_unique<KVWebViewController>(TestBrowserWindow::systemServices());
    opened->loadView();
    // Taken before the move, since ownership then passes to the tab controller and the pointer
    // serves only for the comparison below.
    KVWebViewController* raw = opened.get();
    browser.tabs.newWebViewConstroller(std::move(opened));

    EXPECT_EQ(browser.tabs.tabsCount(), 2u);
    EXPECT_EQ(browser.tabs.selectedWebViewController(), raw);
    EXPECT_FALSE(settings.selectNewTab());
    behavior.setOpenTabInsteadWindow(false);
}

TEST(KVTabViewController, TheBookmarkBarListsBookmarksAndOpensThem)
{
    Site site;
    auto& bookmarks = KVBookmarksManager::sharedManager();
    bookmarks.addBookMarkForUrl("a", site.server.url("/a"));
    bookmarks.addBookMarkForUrl("bb", site.server.url("/b"));
    KVSettingsManager::sharedManager().setShowBookmarkBar(true);
    TestBrowserWindow browser;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::showBookmark);
    // The bar rebuilds its buttons on an idle round, so they are awaited, and settle() afterwards
    // gives them their places.
    ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.bookmarkView().buttons().size() == 2; }, 10s));
    settle(browser);
    EXPECT_EQ(browser.tabs.bookmarkBarHeight(), KVTabStyle::bookmarkBarHeight);

    auto buttons = browser.tabs.bookmarkView().buttons();
    Gtk::Allocation first = buttons[0]->get_allocation(), second = buttons[1]->get_allocation();
    // The view's own position is subtracted, because the button's allocation is not counted from
    // the view's edge. The first button starts 8 in, and the next follows after a gap of 8.
    EXPECT_EQ(first.get_x() - browser.tabs.view().get_allocation().get_x(), 8);
    EXPECT_EQ(second.get_x(), first.get_x() + first.get_width() + 8);

    buttons[1]->clicked();
    EXPECT_TRUE(testWaitUntilIterating([&] { return site.server.requestCount("/b") > 0; }, 30s));
    // A name without a bookmark has to be ignored; the test passes this step if the call simply
    // returns.
    browser.tabs.openBookmark("unknown");
    // The bookmarks are shared, and a leftover one would upset any later test that counts buttons.
    bookmarks.removeBookmark("a");
    bookmarks.removeBookmark("bb");
    KVSettingsManager::sharedManager().setShowBookmarkBar(false);
}

// A bar rebuilds its buttons on the next idle; one that goes before then must not be touched,
// as happens when a window closes right after a bookmark changed.
TEST(KVBookmarkView, ABarThatGoesBeforeItsRebuildIsLeftAlone)
{
    auto gone = std::make_unique<KVBookmarkView>();
    // Queues a rebuild on the main loop, which does not run before the bar is destroyed on the
    // next line.
    gone->setBookmarks({ "Mail", "News" });
    gone.reset();
    KVBookmarkView kept;
    kept.setBookmarks({ "Mail", "News" });
    // The loop runs here for the first time. The destroyed bar queued its rebuild earlier, so once
    // the second bar has its buttons the first one's turn has passed too.
    ASSERT_TRUE(testWaitUntilIterating([&] { return kept.buttons().size() == 2; }, 5s));
    EXPECT_EQ(kept.buttons()[0]->get_label(), "Mail");
}

TEST(KVTabViewController, APageOpenedTabWhoseAddressIsOutsideTheAllowListGoesOutAndCloses)
{
    TestHttpServer site;
    // Bound to another loopback host, so its addresses do not match the pattern made from the
    // first server.
    TestHttpServer outside({}, 0, "127.0.0.2");
    site.handle("/opener", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><body>opener</body></html>";
        return response;
    });
    outside.handle("/target", [](const TestHttpRequest&) { return TestHttpResponse {}; });

    std::vector<std::string> handedOut;
    KVBrowsingServices services = TestBrowserWindow::systemServices();
    // Empties all desktop hooks first, so that nothing reaches the real desktop, then sets the one
    // that writes down what is handed out.
    services.desktop = {};
    services.desktop.openInDefaultBrowser = [&](const std::string& url, bool) { handedOut.push_back(url); };
    auto& settings = KVSettingsManager::sharedManager();
    auto& behavior = KVBehaviorManager::sharedManager();
    auto& whiteList = KVWhiteListManager::sharedManager();
    // Script and pop-ups have to be allowed, or window.open() below would do nothing and the test
    // could not reach the allow list.
    settings.setEnableJavaScript(true);
    settings.setBlockPopupWindow(false);
    behavior.setOpenTabInsteadWindow(true);
    whiteList.setAllowAll(false);
    whiteList.setAllowPatterns(true);
    whiteList.addPattern(site.url("/"));
    {
        // The inner block destroys the window before the shared settings are put back below.
        TestBrowserWindow browser(services);
        browser.selected().loadRequest(site.url("/opener"));
        ASSERT_TRUE(testWaitUntilIterating([&] { return !browser.selected().webview()->isLoading() && browser.selected().webview()->url() == site.url("/opener"); }, 30s));

        browser.selected().webview()->evaluateJavaScript("window.open('" + outside.url("/target") + "')");
        // The address goes out first and the tab closes afterwards, so the two are awaited in turn
        // until only the opener's tab is left.
        ASSERT_TRUE(testWaitUntilIterating([&] { return !handedOut.empty(); }, 30s));
        EXPECT_TRUE(testWaitUntilIterating([&] { return browser.tabs.tabsCount() == 1; }, 30s)) << browser.tabs.tabsCount();
        // Whatever else was coming has come once the opener has loaded again.
        browser.selected().loadRequest(site.url("/opener?again"));
        EXPECT_TRUE(testWaitUntilIterating([&] { return !browser.selected().webview()->isLoading() && browser.selected().webview()->url() == site.url("/opener?again"); }, 30s));
        EXPECT_EQ(handedOut, std::vector<std::string> { outside.url("/target") });
        // The refusal must come before any request: handing the address out and loading it as well
        // would show up here.
        EXPECT_TRUE(outside.requests().empty());
        EXPECT_EQ(browser.selected().webview()->url(), site.url("/opener?again"));
    }
    whiteList.removeAllPatterns();
    whiteList.setAllowAll(true);
    behavior.setOpenTabInsteadWindow(false);
    settings.setBlockPopupWindow(true);
}

namespace {

bool loadedIn(KVWebViewController& controller, const std::string& url)
{
    // A view that has not started loading is not loading either, so the address is compared as
    // well.
    return !controller.webview()->isLoading() && controller.webview()->url() == url;
}

// Stands in for a view that a page has made: it is already loading its address when the tab
// controller takes it over.
std::unique_ptr<KVWebViewController> pageMadeController(const std::string& url)
{
    auto controller = std::make_unique<KVWebViewController>(TestBrowserWindow::systemServices());
    controller->loadView();
    controller->loadRequest(url);
    return controller;
}

} // namespace

// The page area must show the tab the tab bar marks: a view that has not painted yet is hidden,
// and a page area that cannot bring it to the front leaves the old page on screen while the next
// address goes into the unseen tab.
TEST(KVTabViewController, EveryNewSelectedTabIsTheOneThePageAreaShows)
{
    auto& behavior = KVBehaviorManager::sharedManager();
    auto& settings = KVSettingsManager::sharedManager();
    struct Way {
        const char* name;
        std::function<void(TestBrowserWindow&, const std::string& url)> open;
    };
    const std::vector<Way> ways {
        { "the new-tab command, then an address typed into it",
          [](TestBrowserWindow& browser, const std::string& url) {
              browser.tabs.addNewTab();
              browser.tabs.openUrl(url);
          } },
        { "a link opened in a new tab",
          [](TestBrowserWindow& browser, const std::string& url) {
              KVNotificationCenter::defaultCenter().post(KVBroadcasts::openLinkInNewTab, { url, false, std::nullopt, browser.window.gobj() });
          } },
        { "an image opened in a new tab",
          [](TestBrowserWindow& browser, const std::string&) {
              // Here the first field is a whole document instead of an address, and the flag after
              // it is true. This row ignores the address it is given.
              KVNotificationCenter::defaultCenter().post(KVBroadcasts::openLinkInNewTab,
                                                         { "<html><body><img src='data:image/png;base64,'></body></html>", true,
                                                           std::nullopt, browser.window.gobj() });
          } },
        { "a page's new window opened as a tab",
          [](TestBrowserWindow& browser, const std::string& url) { browser.tabs.newWebViewConstroller(pageMadeController(url)); } },
        { "a Ctrl-click while new tabs are selected",
          [](TestBrowserWindow& browser, const std::string& url) { browser.tabs.newTabWebViewController(pageMadeController(url)); } },
    };
    Site site;
    // With both settings on, all the ways in the table must end in a selected tab, so one set of
    // checks fits every row.
    behavior.setOpenTabInsteadWindow(true);
    settings.setSelectNewTab(true);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TestBrowserWindow browser;
        KVWebViewController& first = browser.selected();
        first.loadRequest(site.server.url("/a"));
        // The first page must really be on screen beforehand; otherwise finding it unmapped later
        // would prove nothing.
        ASSERT_TRUE(testWaitUntilIterating([&] { return loadedIn(first, site.server.url("/a")) && first.webview()->widget().get_mapped(); }, 30s));

        way.open(browser, site.server.url("/b"));
        ASSERT_EQ(browser.tabs.tabsCount(), 2u);
        KVTab& added = *browser.tabs.tabs().back();
        // One is the tab the bar marks, the other the tab the page area shows. They are compared
        // before the main loop runs again, while the new view may not have painted yet.
        EXPECT_EQ(browser.tabs.selectedTab(), &added);
        EXPECT_EQ(browser.tabs.visibleTab(), &added);
        KVWebViewController& opened = *added.viewController();
        // The address is not part of this wait, because the image row opens a document and not the
        // served page.
        ASSERT_TRUE(testWaitUntilIterating([&] { return !opened.webview()->isLoading() && opened.webview()->widget().get_mapped(); }, 30s));
        settle(browser);
        EXPECT_FALSE(first.webview()->widget().get_mapped()) << "the old page is still on screen";
        EXPECT_EQ(first.webview()->url(), site.server.url("/a")) << "the old tab must keep its page";
        EXPECT_TRUE(added.button().get_style_context()->has_class("kv-tab-selected"));
        EXPECT_FALSE(browser.tabs.tabs().front()->button().get_style_context()->has_class("kv-tab-selected"));

        // Back to the first tab: its page comes to the front again.
        browser.tabs.selectTab(*browser.tabs.tabs().front());
        // Mapping changes as the main loop runs, so both views are awaited together: exactly one
        // of them may be on screen.
        EXPECT_TRUE(testWaitUntilIterating([&] { return first.webview()->widget().get_mapped() && !opened.webview()->widget().get_mapped(); }, 10s));
    }
    settings.setSelectNewTab(false);
    behavior.setOpenTabInsteadWindow(false);
}

TEST(KVTabViewController, ALongPageTitleIsShortenedWithinItsTabAndKeptWhole)
{
    Site site;
    TestBrowserWindow browser;
    browser.tabs.addNewTab();
    KVTab& longTab = *browser.tabs.tabs().front();
    KVTab& other = *browser.tabs.tabs().back();
    longTab.viewController()->loadRequest(site.server.url("/long"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return longTab.label() == longTitle; }, 30s)) << longTab.label();
    // The title has just changed the label, so the widths below count only after a new layout.
    settle(browser);

    int windowWidth = browser.window.get_allocated_width();
    ASSERT_GT(windowWidth, 0);
    for (KVTab* tab : { &longTab, &other }) {
        EXPECT_GE(tab->button().get_allocated_width(), KVTabStyle::minimumWidth);
        EXPECT_LE(tab->button().get_allocated_width(), KVTabStyle::maximumWidth);
    }
    // The other tab's close button is the last thing on the bar: it must lie inside the window.
    Gtk::Widget* close = nullptr;
    // The close button is found by its style class, two levels down: the button holds a container,
    // and the container holds the close button.
    other.button().foreach([&](Gtk::Widget& content) {
        if (auto* box = dynamic_cast<Gtk::Container*>(&content))
            box->foreach([&](Gtk::Widget& child) {
                if (child.get_style_context()->has_class("kv-tab-close"))
                    close = &child;
            });
    });
    ASSERT_NE(close, nullptr);
    int x = 0, y = 0;
    // Converts the close button's corner to window coordinates, so that its right edge can be
    // compared with the window's width.
    ASSERT_TRUE(close->translate_coordinates(browser.window, 0, 0, x, y));
    EXPECT_GT(close->get_allocated_width(), 0);
    EXPECT_LE(x + close->get_allocated_width(), windowWidth);
    EXPECT_GE(x, other.button().get_allocation().get_x());
    // Only the picture is shortened: the tab, its tooltip and what is saved keep every character.
    EXPECT_EQ(longTab.label(), longTitle);
    EXPECT_EQ(longTab.button().get_tooltip_text(), longTitle);
}

TEST(KVTabViewController, RestoringIntoAWindowWithoutTabsAddsATabForTheAddresses)
{
    Site site;
    {
        TestBrowserWindow browser;
        // Closing the only tab leaves the window without any, which is the state the restores
        // below start from.
        browser.tabs.removeTab(*browser.tabs.tabs().front());
        ASSERT_EQ(browser.tabs.tabsCount(), 0u);
        // With nothing to restore, both calls report success and add no tab; only a list with
        // addresses creates them.
        EXPECT_TRUE(browser.tabs.restoreUrls(std::nullopt));
        EXPECT_TRUE(browser.tabs.restoreUrls(std::vector<std::string> {}));
        EXPECT_EQ(browser.tabs.tabsCount(), 0u);

        EXPECT_TRUE(browser.tabs.restoreUrls(std::vector<std::string> { site.server.url("/a"), site.server.url("/b") }));
        ASSERT_EQ(browser.tabs.tabsCount(), 2u);
        EXPECT_TRUE(testWaitUntilIterating([&] {
            return browser.tabs.getOpenedUrls() == std::vector<std::string> { site.server.url("/a"), site.server.url("/b") };
        }, 30s));
    }
    // A tab controller whose first tab has no page yet restores into that tab.
    Gtk::Window window;
    KVTabViewController tabs(TestBrowserWindow::systemServices());
    window.add(tabs.view());
    window.show_all();
    EXPECT_TRUE(tabs.restoreUrls(std::vector<std::string> { site.server.url("/c") }));
    EXPECT_EQ(tabs.tabsCount(), 1u);
    EXPECT_TRUE(testWaitUntilIterating([&] { return tabs.getOpenedUrls() == std::vector<std::string> { site.server.url("/c") }; }, 30s));
    // The controller was declared after the window and is destroyed before it, so its view is
    // taken out of the window first.
    window.remove();
}
