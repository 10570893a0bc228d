/*
 * Drives the unread badge from served HTML pages through the poll to the places the count shows
 * up: the icon's label, the tab's dock label, the desktop launcher and notifications. The first
 * test runs the whole application and lets its own timer poll; the others build a window and
 * manager themselves and trigger polls by hand. Settings, user defaults, the dock tile and the
 * notification desktop are shared across the process, so the tests reset them or count from a
 * starting index. A BadgeSettings must be declared before the window it serves, so that its reset
 * runs after the manager is gone.
 */
#include "TestRunningApplication.h"
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestWait.h"
#include "engine/page/KVNotificationHandler.h"
#include "engine/page/KVScriptManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "page/TestLauncherListener.h"
#include "page/TestNotificationDesktop.h"
#include "page/TestPageView.h"
#include "shell/AppDelegate.h"
#include "shell/KVDockTile.h"
#include "shell/KVLauncherEntry.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The served page and both scripts below use this one id, so they always address the same element.
constexpr const char* countId = "mercurymessagesCountValue";

// An inbox page of the social site: its unread count sits in the counting element, `?count=N`.
void serveInbox(TestHttpServer& server)
{
    server.handle("/inbox", [](const TestHttpRequest& request) {
        // "count=" is six characters long, so "count=5" gives "5". A request without it gets "0".
        std::string count = request.query.starts_with("count=") ? request.query.substr(6) : "0";
        TestHttpResponse response;
        response.body = "<html><head><title>Inbox</title></head><body><h1>Inbox</h1>"
                        "<span id=\"" + std::string(countId) + "\">" + count + "</span></body></html>";
        return response;
    });
}

std::string setCountScript(const std::string& count)
{
    // The closing `true` gives the script a definite result for the caller to test. The count is
    // pasted between single quotes as it is, so callers pass plain digits.
    return "document.getElementById('" + std::string(countId) + "').textContent = '" + count + "'; true";
}

std::string removeCounterScript()
{
    // remove() returns undefined, so `true` supplies the result here as well.
    return "document.getElementById('" + std::string(countId) + "').remove(); true";
}

// The site's settings and switches as a test found them, put back when it ends.
struct BadgeSettings {
    BadgeSettings()
    {
        auto& defaults = KVUserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(KVScriptManager::dockBadgeDefaultsKey);
        defaults.removeObjectForKey(KVScriptManager::userNotificationsDefaultsKey);
        KVSettingsManager::sharedManager().setDockBadgeSocialHost("127.0.0.1");
    }
    ~BadgeSettings()
    {
        auto& defaults = KVUserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(KVScriptManager::dockBadgeDefaultsKey);
        defaults.removeObjectForKey(KVScriptManager::userNotificationsDefaultsKey);
        auto& settings = KVSettingsManager::sharedManager();
        settings.setDockBadgeSocialHost(KVDockBadge::defaultSocialHost);
        settings.setDockBadgeWebmailHost(KVDockBadge::defaultWebmailHost);
        settings.setEnableJavaScript(false);
        KVDockTile::shared().setBadgeLabel("");
    }
};

// The red of the badge where a one-digit badge sits: left of its text, 2 pixels in from the top.
bool badgeDrawnOn(const Glib::RefPtr<Gdk::Pixbuf>& icon)
{
    // The badge ends 2 pixels before the icon's right edge, so subtracting its width gives its
    // left edge, and 8 more lands inside it but short of the digit. The row is 26.
    int x = KVDockTile::side - 2 - KVDockTile::badgeWidth("3") + 8, y = 2 + 24;
    // The coordinates hold for an icon of the tile's size; checking first keeps the read below
    // inside the pixel buffer.
    if (icon->get_width() != KVDockTile::side)
        return false;
    // Rows may be padded and pixels may have three or four channels, so the offset uses the
    // image's own stride and channel count.
    const guint8* p = icon->get_pixels() + y * icon->get_rowstride() + x * icon->get_n_channels();
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

// The shared server keeps the notifications of earlier tests in this process, so a test notes the
// list's size at its start and passes it here.
std::vector<std::string> summariesSince(size_t first)
{
    const auto& all = NotificationDesktop::shared().server().notifications();
    std::vector<std::string> summaries;
    for (size_t index = first; index < all.size(); ++index)
        summaries.push_back(all[index].summary);
    return summaries;
}

// A manager polling one test window's tab, wired to the icon and the desktop as the application
// wires it.
struct PolledWindow {
    // Declared before the manager, whose delegate reaches into it: members are destroyed in
    // reverse order, so the browser outlives the manager.
    TestBrowserWindow browser;
    KVScriptManager manager;

    // The first callback captures `this`, so a PolledWindow has to stay where it was built and
    // can't be copied or moved while its manager is in use.
    PolledWindow()
        : manager(KVSettingsManager::sharedManager(), KVUserDefaults::standardUserDefaults(),
                  KVScriptManager::Delegate {
                      [this] { return &browser.selected(); },
                      [](const std::string& text) { KVDockTile::shared().setBadgeLabel(text); },
                      [](const KVWebNotification& notification) { KVNotificationHandler::sharedHandler().postNotification(notification); },
                  })
    {
    }

    bool open(const std::string& url)
    {
        browser.selected().loadRequest(url);
        // Both conditions are needed: just after the request the view may still show the previous
        // page and not be loading yet. The URL must match exactly, query included.
        return testWaitUntilIterating([&] { return browser.selected().webview()->url() == url && !browser.selected().webview()->isLoading(); }, 30s);
    }

    bool run(const std::string& script) { return TestPageView::evaluateIn(browser.selected().webview()->webView(), script).has_value(); }

    // One poll, answered: a script evaluated after it in the same view answers after it.
    bool poll()
    {
        // The poll's answer arrives later, so the badge may be checked only after the script below
        // has answered too.
        manager.injectScripts();
        return run("true");
    }
};

} // namespace

// The application as it runs: its own timer polls the front window's page, the count reaches the
// desktop's launcher and the icon, and a rising count is announced once.
//
// A process holds one registered toolkit application on its bus, so this test brings its own
// notification server instead of the shared notification desktop and runs in a process of its own
// (as ctest runs each test).
TEST(KVScriptManager, ASocialPageCountingThreeAfterOneTellsTheLauncherAndAnnouncesOnce)
{
    TestNotificationServer notifications(testProcessBusAddress());
    TestLauncherListener launcher(testProcessBusAddress());
    BadgeSettings settings;
    TestHttpServer site;
    serveInbox(site);
    const auto& announced = notifications.notifications();
    // A bundle's icon, as the application has one from its bundle; the windows take it as theirs.
    auto standard = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 128, 128);
    // Opaque blue has no red in it, so the red test on the window's icon can't pass unless the
    // badge was painted over it.
    standard->fill(0x0000ffff);
    // Set before the application starts, so its windows are created with this icon already in
    // place.
    KVDockTile::shared().setStandardImage(standard);

    TestRunningApplication running("UnreadBadge");
    std::vector<std::string> failures;
    std::string dockLabelAtThree, tileAtThree;
    Glib::RefPtr<Gdk::Pixbuf> windowIconAtThree;
    running.run([&] {
        // A failed step is recorded and the application ended, so run() returns and the test can
        // report it. An assertion in here would merely leave the lambda, with the application
        // still running.
        auto fail = [&](const std::string& what) {
            failures.push_back(what);
            running.delegate.terminate();
        };
        KVWebViewController* tab = running.delegate.getTopMainController()->tabController().selectedWebViewController();
        const std::string url = site.url("/inbox?count=1");
        tab->loadRequest(url);
        if (!testWaitUntilIterating([&] { return tab->webview()->url() == url && !tab->webview()->isLoading(); }, 30s))
            return fail("the inbox did not load");
        if (!launcher.waitForCount(1))
            return fail("the launcher never heard 1");
        // The text changes without a reload, so the new count can reach the launcher only through
        // a later poll of the same page.
        if (!TestPageView::evaluateIn(tab->webview()->webView(), setCountScript("3")) || !launcher.waitForCount(3))
            return fail("the launcher never heard 3");
        if (!testWaitUntilIterating([&] { return announced.size() >= 2; }, 10s))
            return fail("the rise to 3 was not announced");
        // Label, tile and icon are captured while the count is 3, since the later steps change
        // them and the badge is empty by the end.
        dockLabelAtThree = tab->dockLabel;
        tileAtThree = KVDockTile::shared().badgeLabel();
        windowIconAtThree = running.delegate.getTopMainController()->window().get_icon();
        if (!TestPageView::evaluateIn(tab->webview()->webView(), setCountScript("2")) || !launcher.waitForCount(2))
            return fail("the launcher never heard 2");
        // A later rise is announced after anything the fall to 2 might have sent, on the same connection.
        if (!TestPageView::evaluateIn(tab->webview()->webView(), setCountScript("4")) || !launcher.waitForCount(4))
            return fail("the launcher never heard 4");
        if (!testWaitUntilIterating([&] { return announced.size() >= 3; }, 10s))
            return fail("the rise to 4 was not announced");
        if (!TestPageView::evaluateIn(tab->webview()->webView(), removeCounterScript()) || !launcher.waitForCount(0, false))
            return fail("a page without its counter did not clear the launcher's count");
        running.delegate.terminate();
    });
    // Asserted first, because the checks below rely on the whole sequence having run;
    // announced.at(1), for one, needs two notifications.
    ASSERT_EQ(failures, std::vector<std::string> {});

    std::vector<std::string> summaries;
    for (const auto& notification : announced)
        summaries.push_back(notification.summary);
    EXPECT_EQ(summaries, (std::vector<std::string> { "1 New Messages.", "3 New Messages.", "4 New Messages." }))
        << "the fall to 2 is not announced";
    EXPECT_EQ(announced.at(1).body, "127.0.0.1") << "the host is the text";
    EXPECT_EQ(dockLabelAtThree, "3");
    EXPECT_EQ(tileAtThree, "3");
    ASSERT_TRUE(windowIconAtThree);
    EXPECT_TRUE(badgeDrawnOn(windowIconAtThree)) << "the window's icon shows the badge";
    EXPECT_EQ(KVDockTile::shared().badgeLabel(), "");
    // The tile is shared by the process, so the test icon is taken off again.
    KVDockTile::shared().setStandardImage({});

    std::vector<int64_t> counts;
    for (const auto& update : launcher.updates()) {
        EXPECT_EQ(update.appUri, "application://" + running.applicationId + ".desktop");
        EXPECT_EQ(update.objectPath, KVLauncherEntry::objectPath(update.appUri));
        counts.push_back(update.count);
    }
    // The timer may poll the same count many times over; unchanged counts send nothing, which
    // leaves five signals: 1, 3, 2, 4 and the 0 of the removed counter.
    EXPECT_EQ(counts, (std::vector<int64_t> { 1, 3, 2, 4, 0 })) << "one signal for each change of the count";
}

TEST(KVScriptManager, WithTheBadgeOffASuccessfulPollChangesNothingAndAFailedOneStillClears)
{
    BadgeSettings settings;
    TestHttpServer site;
    serveInbox(site);
    PolledWindow window;
    ASSERT_TRUE(window.open(site.url("/inbox?count=5")));
    ASSERT_TRUE(window.poll());
    ASSERT_EQ(KVDockTile::shared().badgeLabel(), "5");
    ASSERT_EQ(window.browser.selected().dockLabel, "5");

    // Switched off once 5 is showing. The page then says 6, so a label still at 5 proves that the
    // poll left both labels alone, neither updating nor clearing them.
    KVUserDefaults::standardUserDefaults().setObjectForKey(false, KVScriptManager::dockBadgeDefaultsKey);
    ASSERT_TRUE(window.run(setCountScript("6")));
    ASSERT_TRUE(window.poll());
    EXPECT_EQ(KVDockTile::shared().badgeLabel(), "5");
    EXPECT_EQ(window.browser.selected().dockLabel, "5");

    // Without the counting element the poll has no count to read, and that clears both labels even
    // though the badge is still switched off.
    ASSERT_TRUE(window.run(removeCounterScript()));
    ASSERT_TRUE(window.poll());
    EXPECT_EQ(KVDockTile::shared().badgeLabel(), "");
    EXPECT_EQ(window.browser.selected().dockLabel, "");
}

// The site's JavaScript setting drops the page's own scripts; the poll is the application's and
// still reads the page.
TEST(KVScriptManager, PagesArePolledWhetherTheirJavaScriptIsOnOrOff)
{
    BadgeSettings settings;
    TestHttpServer site;
    serveInbox(site);
    for (bool javaScript : { false, true }) {
        SCOPED_TRACE(javaScript);
        KVSettingsManager::sharedManager().setEnableJavaScript(javaScript);
        // Cleared for each round; otherwise the 8 left by the first would let the second pass
        // without a poll having worked.
        KVDockTile::shared().setBadgeLabel("");
        PolledWindow window;
        ASSERT_TRUE(window.open(site.url("/inbox?count=8")));
        ASSERT_TRUE(window.poll());
        EXPECT_EQ(KVDockTile::shared().badgeLabel(), "8");
    }
}

TEST(KVScriptManager, PagesOfOtherHostsAreNeverPolledAndKeepTheBadge)
{
    BadgeSettings settings;
    TestHttpServer site;
    TestHttpServer elsewhere({}, 0, "127.0.0.2");
    serveInbox(site);
    serveInbox(elsewhere);
    PolledWindow window;
    ASSERT_TRUE(window.open(site.url("/inbox?count=2")));
    ASSERT_TRUE(window.poll());
    ASSERT_EQ(KVDockTile::shared().badgeLabel(), "2");

    ASSERT_TRUE(window.open(elsewhere.url("/inbox?count=7")));
    // The page offers 7, yet the badge stays at 2: a page of another host is neither read nor
    // treated as a failed poll, which would have cleared it.
    ASSERT_TRUE(window.poll());
    EXPECT_EQ(KVDockTile::shared().badgeLabel(), "2");

    // The same page becomes the social site's once the setting names its host.
    KVSettingsManager::sharedManager().setDockBadgeSocialHost("www.127.0.0.2");
    // No reload happens in between, so the host setting is evidently consulted at poll time and
    // not when the page loads.
    ASSERT_TRUE(window.poll());
    EXPECT_EQ(KVDockTile::shared().badgeLabel(), "7") << "the social host is matched without its www label";
}

TEST(KVScriptManager, WebmailRowsAreCountedAndEachNewOneAnnounced)
{
    auto& desktop = NotificationDesktop::shared();
    BadgeSettings settings;
    KVSettingsManager::sharedManager().setDockBadgeWebmailHost("127.0.0.1");
    // BadgeSettings gave the social site this same address, so it is withdrawn here and the page
    // can match as webmail alone.
    KVSettingsManager::sharedManager().setDockBadgeSocialHost("");
    TestHttpServer site;
    site.handle("/mail", [](const TestHttpRequest&) {
        TestHttpResponse response;
        // Two of the three rows are unread, hence the badge of 2. The words "unread" and
        // "selected" in front are not part of the message: the sender follows them, so the third
        // row is announced as "Bob".
        response.body = R"(<html><body><table id="rows">
            <tr class="zA zE"><td class="afn">unread,Ann,Lunch,12:00,See you there</td></tr>
            <tr class="zA"><td class="afn">Read,Old,10:00,Seen</td></tr>
            <tr class="zA zE"><td class="afn">selected,unread,Bob,Invoice,09:10,Paid</td></tr>
            </table></body></html>)";
        return response;
    });
    const size_t before = desktop.server().notifications().size();
    PolledWindow window;
    ASSERT_TRUE(window.open(site.url("/mail")));
    ASSERT_TRUE(window.poll());
    EXPECT_EQ(KVDockTile::shared().badgeLabel(), "2");
    // A repeat poll over the same rows. Were Ann and Bob announced again, the exact list of
    // summaries below would no longer match.
    ASSERT_TRUE(window.poll());
    ASSERT_TRUE(window.run(R"(document.getElementById('rows').insertAdjacentHTML('beforeend',
        '<tr class="zA zE"><td class="afn">unread,Cy,Hello,08:00,Hi</td></tr>'); true)"));
    ASSERT_TRUE(window.poll());
    EXPECT_EQ(KVDockTile::shared().badgeLabel(), "3");
    // Waits for at least three, as notifications arrive after the poll has answered; the exact
    // comparison that follows catches any extra one that has arrived.
    ASSERT_TRUE(testWaitUntilIterating([&] { return desktop.server().notifications().size() >= before + 3; }, 10s));
    EXPECT_EQ(summariesSince(before), (std::vector<std::string> { "Ann", "Bob", "Cy" }));
    const auto& cy = desktop.server().notifications().back();
    // After "unread" the row reads Cy, Hello, 08:00, Hi: the first part is the summary, the second
    // and fourth form the body, and the time is left out.
    EXPECT_EQ(cy.body, "Hello\nHi") << "subtitle and the fourth part";
}
