#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestWait.h"
#include "shell/KVBookmarkView.h"
#include "shell/KVNotificationCenter.h"
#include "shell/KVTabStyle.h"
#include "browsing/KVNavigationPolicy.h"
#include "browsing/KVWhiteListManager.h"
#include "stores/KVBehaviorManager.h"
#include "stores/KVBookmarksManager.h"
#include "stores/KVSettingsManager.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct Site {
    TestHttpServer server;
    Site()
    {
        for (const char* name : { "a", "b", "c", "one", "two" })
            server.handle(std::string("/") + name, [name](const TestHttpRequest&) {
                TestHttpResponse response;
                response.body = std::string("<html><head><title>") + name + "</title></head><body>" + name + "</body></html>";
                return response;
            });
    }
};

void settle()
{
    // Lets the toolkit lay out what changed.
    testWaitUntilIterating([] { return false; }, 100ms);
}

} // namespace

TEST(KVTabViewController, TheTabBarShowsOnlyWithTwoOrMoreTabs)
{
    TestBrowserWindow browser;
    settle();
    EXPECT_EQ(browser.tabs.tabBarHeight(), 0);
    EXPECT_FALSE(browser.tabs.tabBar().get_visible());

    browser.tabs.addNewTab();
    settle();
    EXPECT_EQ(browser.tabs.tabBarHeight(), KVTabStyle::barHeight);
    EXPECT_EQ(browser.tabs.tabBar().get_allocated_height(), 26);
    int tabWidth = browser.tabs.tabs().front()->button().get_allocated_width();
    EXPECT_GE(tabWidth, KVTabStyle::minimumWidth);
    EXPECT_LE(tabWidth, KVTabStyle::maximumWidth);

    browser.tabs.removeCurrentTab();
    settle();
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

    ASSERT_EQ(browser.tabs.tabsCount(), 3u);
    EXPECT_EQ(browser.tabs.selectedTab(), browser.tabs.tabs()[2].get());
    EXPECT_EQ(browser.tabs.tabs()[0]->label(), urls[0]);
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
    KVSettingsManager::sharedManager().setUrl(site.server.url("/one"));
    TestBrowserWindow browser;
    browser.tabs.restoreUrls(std::nullopt);
    EXPECT_TRUE(testWaitUntilIterating([&] { return site.server.requestCount("/one") > 0; }, 30s));

    TestBrowserWindow other;
    other.tabs.restoreUrls(std::vector<std::string> { "not a url at all" });
    EXPECT_EQ(other.tabs.selectedTab()->label(), "not a url at all");
    EXPECT_TRUE(other.tabs.getOpenedUrls().empty());
}

TEST(KVTabViewController, PageCommandsActOnlyInTheWindowTheyName)
{
    Site site;
    TestBrowserWindow first, second;
    first.tabs.openUrl(site.server.url("/one"));
    second.tabs.openUrl(site.server.url("/two"));
    ASSERT_TRUE(testWaitUntilIterating([&] {
        return !first.selected().webview()->isLoading() && !second.selected().webview()->isLoading()
            && site.server.requestCount("/one") == 1 && site.server.requestCount("/two") == 1;
    }, 30s));

    KVNotificationCenter::defaultCenter().post("reload", static_cast<Gtk::Window*>(&first.window));
    ASSERT_TRUE(testWaitUntilIterating([&] { return site.server.requestCount("/one") == 2; }, 30s));
    testWaitUntilIterating([] { return false; }, 500ms);
    EXPECT_EQ(site.server.requestCount("/two"), 1u);

    KVNotificationCenter::defaultCenter().post("zoomin", static_cast<Gtk::Window*>(&second.window));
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
        ASSERT_EQ(browser.tabs.tabsCount(), 4u);
        KVTab& a = *browser.tabs.tabs()[0];
        KVTab& b = *browser.tabs.tabs()[1];
        KVTab& c = *browser.tabs.tabs()[2];
        KVTab& d = *browser.tabs.tabs()[3];
        browser.tabs.selectTab(d);
        browser.tabs.selectTab(a);
        browser.tabs.selectTab(b);

        browser.tabs.removeTab(b);
        EXPECT_EQ(browser.tabs.selectedTab(), returnToPrior ? &a : &c);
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
    settings.setSelectNewTab(false);
    TestBrowserWindow browser;
    auto opened = std::make_unique<KVWebViewController>();
    opened->loadView();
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
    KVNotificationCenter::defaultCenter().post("showBookmark");
    ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.bookmarkView().buttons().size() == 2; }, 10s));
    settle();
    EXPECT_EQ(browser.tabs.bookmarkBarHeight(), KVTabStyle::bookmarkBarHeight);

    auto buttons = browser.tabs.bookmarkView().buttons();
    Gtk::Allocation first = buttons[0]->get_allocation(), second = buttons[1]->get_allocation();
    EXPECT_EQ(first.get_x() - browser.tabs.view().get_allocation().get_x(), 8);
    EXPECT_EQ(second.get_x(), first.get_x() + first.get_width() + 8);

    buttons[1]->clicked();
    EXPECT_TRUE(testWaitUntilIterating([&] { return site.server.requestCount("/b") > 0; }, 30s));
    browser.tabs.openBookmark("unknown");
    bookmarks.removeBookmark("a");
    bookmarks.removeBookmark("bb");
    KVSettingsManager::sharedManager().setShowBookmarkBar(false);
}

// A bar rebuilds its buttons on the next idle; one that goes before then must not be touched,
// as happens when a window closes right after a bookmark changed.
TEST(KVBookmarkView, ABarThatGoesBeforeItsRebuildIsLeftAlone)
{
    auto gone = std::make_unique<KVBookmarkView>();
    gone->setBookmarks({ "Mail", "News" });
    gone.reset();
    KVBookmarkView kept;
    kept.setBookmarks({ "Mail", "News" });
    ASSERT_TRUE(testWaitUntilIterating([&] { return kept.buttons().size() == 2; }, 5s));
    EXPECT_EQ(kept.buttons()[0]->get_label(), "Mail");
}

TEST(KVTabViewController, APageOpenedTabWhoseAddressIsOutsideTheAllowListGoesOutAndCloses)
{
    TestHttpServer site;
    TestHttpServer outside({}, 0, "127.0.0.2");
    site.handle("/opener", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><body>opener</body></html>";
        return response;
    });
    outside.handle("/target", [](const TestHttpRequest&) { return TestHttpResponse {}; });

    std::vector<std::string> handedOut;
    KVNavigationPolicy::Desktop desktop;
    desktop.openInDefaultBrowser = [&](const std::string& url, bool) { handedOut.push_back(url); };
    KVNavigationPolicy::setDesktop(desktop);
    auto& settings = KVSettingsManager::sharedManager();
    auto& behavior = KVBehaviorManager::sharedManager();
    auto& whiteList = KVWhiteListManager::sharedManager();
    settings.setEnableJavaScript(true);
    settings.setBlockPopupWindow(false);
    behavior.setOpenTabInsteadWindow(true);
    whiteList.setAllowAll(false);
    whiteList.setAllowPatterns(true);
    whiteList.addPattern(site.url("/"));
    {
        TestBrowserWindow browser;
        browser.selected().loadRequest(site.url("/opener"));
        ASSERT_TRUE(testWaitUntilIterating([&] { return !browser.selected().webview()->isLoading() && browser.selected().webview()->url() == site.url("/opener"); }, 30s));

        browser.selected().webview()->evaluateJavaScript("window.open('" + outside.url("/target") + "')");
        ASSERT_TRUE(testWaitUntilIterating([&] { return !handedOut.empty(); }, 30s));
        EXPECT_TRUE(testWaitUntilIterating([&] { return browser.tabs.tabsCount() == 1; }, 30s)) << browser.tabs.tabsCount();
        // Whatever else was coming has come once the opener has loaded again.
        browser.selected().loadRequest(site.url("/opener?again"));
        EXPECT_TRUE(testWaitUntilIterating([&] { return !browser.selected().webview()->isLoading() && browser.selected().webview()->url() == site.url("/opener?again"); }, 30s));
        EXPECT_EQ(handedOut, std::vector<std::string> { outside.url("/target") });
        EXPECT_TRUE(outside.requests().empty());
        EXPECT_EQ(browser.selected().webview()->url(), site.url("/opener?again"));
    }
    whiteList.removeAllPatterns();
    whiteList.setAllowAll(true);
    behavior.setOpenTabInsteadWindow(false);
    settings.setBlockPopupWindow(true);
    KVNavigationPolicy::setDesktop(KVNavigationPolicy::systemDesktop());
}
