/*
 * Drives real browser windows against small HTTP servers inside the test and checks what a
 * KVWebViewController shows, requests, stores and injects. A test usually registers pages, sets
 * the shared managers, makes a window, starts a load and then polls until the server or the view
 * reaches the expected state. The helpers below divide that polling: one waits on the server's
 * request count, the other on the address the view rests on. Settings, user scripts, defaults and
 * history live in managers shared by the whole program, so several tests set them before making a
 * window and put them back at the end.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "TestWebProcesses.h"
#include "engine/browsing/KVWebManager.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/browsing/KVUserAgents.h"
#include "logic/page/KVScriptsManager.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "logic/stores/KVWebPageZoomManager.h"
#include "page/TestPageView.h"

#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <regex>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The title goes into the head as well as the body because the history test finds its entry by
// page title and compares the tab's label with it.
TestHttpResponse page(const std::string& title)
{
    TestHttpResponse response;
    response.body = "<html><head><title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
    return response;
}

// Serves titled pages and remembers the agent each request came with.
struct AgentServer {
    TestHttpServer server;
    AgentServer()
    {
        // The handler keeps a copy of the pointer, which stays valid after the loop because it
        // points at a string literal. Adding 1 skips the slash, so "/two" is served with the title
        // "Page two".
        for (const char* path : { "/one", "/two", "/three", "/page" })
            server.handle(path, [path](const TestHttpRequest&) { return page(std::string("Page ") + (path + 1)); });
    }
    // Gives the agent of the first recorded request for the path, not the latest. The result is
    // empty both when no request came and when one came without the header, so wait for the
    // request before comparing.
    std::string agentOf(const std::string& path)
    {
        for (const auto& request : server.requests())
            if (request.path == path)
                return request.headers.count("user-agent") ? request.headers.at("user-agent") : "";
        return "";
    }
};

// The count is a minimum over all requests since the server started, not since this call. To wait
// for another load of a path already asked for, pass the higher total: the second load of "/slow"
// in the last test waits for 2.
bool waitForRequests(TestHttpServer& server, const std::string& path, size_t count)
{
    return testWaitUntilIterating([&] { return server.requestCount(path) >= count; }, 30s);
}

// Until the view rests on `url`, or on any address when none is given.
bool waitUntilLoaded(KVWebViewController& controller, const std::string& url = {})
{
    // Being idle is not enough, since a view also is idle before a requested load has begun. The
    // address tells the new page from the old one, so a wait for a second load in the same view
    // needs a `url` that differs from the one on show; with none given, a view still resting on
    // its earlier page passes at once.
    return testWaitUntilIterating([&] {
        const std::string& shown = controller.webview()->url();
        return !controller.webview()->isLoading() && (url.empty() ? !shown.empty() : shown == url);
    }, 30s);
}

} // namespace

TEST(KVWebViewController, EachNewTabCarriesTheAgentTheSettingsChoose)
{
    AgentServer site;
    auto& defaults = KVUserDefaults::standardUserDefaults();
    auto& behavior = KVBehaviorManager::sharedManager();
    const std::string engineVersion = KVWebManager::sharedManager().webkitVersion();
    struct Case {
        const char* path;
        // No value leaves the stored agent as it is rather than removing it, so the row without
        // one has to come before the rows that write the key.
        std::optional<std::string> lastUserAgent;
        bool mobileVersion;
        std::string expected;
    };
    // The last two rows store the same agent and differ only in the mobile switch, which shows
    // that the mobile version wins over a stored choice.
    const Case cases[] = {
        { "/one", std::nullopt, false, KVWebManager::sharedManager().userAgentNamed("Safari-Mac") },
        { "/two", "Chrome-Mac", false, "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/108.0.0.0 Safari/537.36" },
        { "/three", "Chrome-Mac", true, "Mozilla/5.0 (iPhone; CPU iPhone OS 14_2 like Mac OS X) AppleWebKit/" + engineVersion
                                            + " (KHTML, like Gecko) Version/10.0 Mobile/14E8301 Safari/" + engineVersion },
    };
    for (const auto& testCase : cases) {
        if (testCase.lastUserAgent)
            defaults.setObjectForKey(*testCase.lastUserAgent, KVUserAgents::lastUserAgentDefaultsKey);
        behavior.setMobileVersion(testCase.mobileVersion);
        // A new window is made in each round, after the defaults and the mobile switch are set, so
        // its first tab is created under the settings of this row.
        TestBrowserWindow browser;
        browser.tabs.openUrl(site.server.url(testCase.path));
        ASSERT_TRUE(waitForRequests(site.server, testCase.path, 1)) << testCase.path;
        EXPECT_EQ(site.agentOf(testCase.path), testCase.expected) << testCase.path;
    }
    EXPECT_EQ(KVWebManager::sharedManager().userAgentNamed("Safari-Mac"),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.1 Safari/605.1.15");
    // The version is part of the mobile agent expected above, so its form is checked too: numbers
    // joined by at least one dot. "605.1.15" passes, "605" and an empty string do not.
    EXPECT_TRUE(std::regex_match(engineVersion, std::regex("[0-9]+(\\.[0-9]+)+"))) << engineVersion;
    // Both settings outlive this test in shared objects, and left in place they would choose the
    // agent of tabs made by later tests.
    behavior.setMobileVersion(false);
    defaults.removeObjectForKey(KVUserAgents::lastUserAgentDefaultsKey);
}

TEST(KVWebViewController, ChangingTheAgentByBroadcastReachesEveryViewAndAnUnknownNameRestoresTheEngines)
{
    TestBrowserWindow first, second;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::changeUserAgent, { "Firefox-Mac" });
    EXPECT_EQ(first.selected().webview()->customUserAgent(), KVWebManager::sharedManager().userAgentNamed("Firefox-Mac"));
    EXPECT_EQ(second.selected().webview()->customUserAgent(), KVWebManager::sharedManager().userAgentNamed("Firefox-Mac"));

    // "Firefox-Mac" is still in force here, so the absence of "Firefox" proves that the unknown
    // name replaced it instead of being ignored. The engine's own agent depends on its version, so
    // only a part of it is compared.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::changeUserAgent, { "Netscape" });
    EXPECT_NE(first.selected().webview()->customUserAgent().find("AppleWebKit"), std::string::npos);
    EXPECT_EQ(first.selected().webview()->customUserAgent().find("Firefox"), std::string::npos);
}

TEST(KVWebViewController, ZoomStepsStopAtTheLimitsAndPersistForEveryTab)
{
    AgentServer site;
    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    browser.tabs.openUrl(site.server.url("/one"));
    ASSERT_TRUE(waitUntilLoaded(controller));

    controller.zoomIn();
    EXPECT_DOUBLE_EQ(controller.currentZoomFactor(), 1.2);
    // Reads the file itself rather than asking the zoom manager, to show that the factor has
    // reached the disk. Were the file missing, the fallback "{}" would yield null for the key and
    // the conversion to double would throw, which fails the test.
    auto stored = nlohmann::json::parse(KVAtomicFile::read(KVWebPageZoomManager::defaultPath()).value_or("{}"));
    EXPECT_DOUBLE_EQ(stored["currentzoomvalue"].get<double>(), 1.2);

    // One step was taken above, so five of these ten raise the factor and the other five must
    // leave it alone.
    for (int step = 0; step < 10; ++step)
        controller.zoomIn();
    EXPECT_LT(controller.currentZoomFactor(), 3.0);
    EXPECT_FALSE(controller.canZoomIn());
    // Six steps reach 2.986; a seventh would pass 3.0.
    EXPECT_NEAR(controller.currentZoomFactor(), std::pow(1.2, 6), 1e-9);

    controller.resetZoom();
    // Compared exactly, unlike the factor after six steps: a reset has to set 1.0 itself, since
    // stepping back down could leave a rounding error.
    EXPECT_EQ(controller.currentZoomFactor(), 1.0);
    EXPECT_FALSE(controller.canResetZoom());
    for (int step = 0; step < 10; ++step)
        controller.zoomOut();
    EXPECT_GT(controller.currentZoomFactor(), 0.5);
    EXPECT_FALSE(controller.canZoomOut());

    // Another tab takes the stored factor when its next page commits.
    double storedFactor = KVWebPageZoomManager::sharedManager().zoomValue().value_or(0);
    browser.tabs.addNewTab();
    KVWebViewController& other = browser.selected();
    // The new tab must have become the selected one; otherwise the check below would read the
    // factor of the tab that was zoomed by hand and prove nothing.
    ASSERT_NE(&other, &controller);
    other.openUrl(site.server.url("/two"));
    ASSERT_TRUE(waitUntilLoaded(other));
    EXPECT_DOUBLE_EQ(other.currentZoomFactor(), storedFactor);
    controller.resetZoom();
}

TEST(KVWebViewController, TheRefreshTimerReloadsAtTheIntervalAndStopsAtZero)
{
    AgentServer site;
    auto& settings = KVSettingsManager::sharedManager();
    // Set before the window exists, so the first tab finds the interval when it is made and no
    // broadcast is needed. Changing it for a tab already open takes the broadcast further down.
    settings.setRefreshTimeInterval(0.3);
    TestBrowserWindow browser;
    browser.tabs.openUrl(site.server.url("/page"));
    ASSERT_TRUE(waitForRequests(site.server, "/page", 4)) << "three reloads after the first load";
    EXPECT_TRUE(browser.selected().refreshTimerRunning());

    // The new value is stored before the broadcast is posted, because the post carries no value of
    // its own.
    settings.setRefreshTimeInterval(0);
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::refreshTimeIntervalChange);
    EXPECT_FALSE(browser.selected().refreshTimerRunning());
    // The old timer may have started a reload just before it stopped. Waiting for it to end lets
    // its request enter the count taken next; otherwise it could arrive later and look like a
    // timer still running.
    ASSERT_TRUE(waitUntilLoaded(browser.selected()));
    size_t settled = site.server.requestCount("/page");
    // A full second is more than three intervals of the old timer.
    testWaitUntilIterating([] { return false; }, 1s);
    EXPECT_EQ(site.server.requestCount("/page"), settled);
}

TEST(KVWebViewController, AFinishedLoadIsRecordedInTheHistoryWithTheDatePattern)
{
    AgentServer site;
    TestBrowserWindow browser;
    browser.tabs.openUrl(site.server.url("/two"));
    ASSERT_TRUE(testWaitUntilIterating([] { return KVHistoryManager::sharedManager().getUrlByName("Page two").has_value(); }, 30s))
        << KVHistoryManager::sharedManager().json().dump();

    EXPECT_EQ(KVHistoryManager::sharedManager().getUrlByName("Page two"), site.server.url("/two"));
    auto entry = KVHistoryManager::sharedManager().json()["Page two"];
    // After the seconds comes either Z or an offset such as +01:00, then a space and a literal T.
    // The whole string has to match, so a date without that ending fails.
    EXPECT_TRUE(std::regex_match(entry["date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}) T)")))
        << entry["date"];
    EXPECT_EQ(browser.tabs.selectedTab()->label(), "Page two");
}

TEST(KVWebViewController, TheViewLoadsNothingUntilAskedAndAHeldRequestWaitsForTheRuleList)
{
    AgentServer site;
    KVWebViewController idle(TestBrowserWindow::systemServices());
    idle.loadView();
    KVWebViewController held(TestBrowserWindow::systemServices());
    // The request is given before the view is loaded, so loading the view is what starts it. The
    // idle view goes through the same step without a request and must stay empty.
    held.setRequest(site.server.url("/two"));
    held.loadView();
    ASSERT_TRUE(waitForRequests(site.server, "/two", 1));
    EXPECT_EQ(site.server.requestCount("/one"), 0u);
    EXPECT_TRUE(idle.webview()->url().empty());

    // With ad blocking on, the first request waits until the rule list is ready.
    std::function<void()> ready;
    KVBrowsingServices services = TestBrowserWindow::systemServices();
    // Stands in for the rule list: it keeps the completion callback without calling it, so the
    // test decides when the list is ready. The services are changed before the controller is made
    // from them, and `ready` is declared ahead of that controller, so it outlives it.
    services.contentBlocker.initializeContentBlocker = [&](KVWebViewController&, std::function<void()> done) { ready = std::move(done); };
    KVSettingsManager::sharedManager().setBlockAds(true);
    KVWebViewController blocked(services);
    blocked.loadView();
    blocked.loadRequest(site.server.url("/three"));
    // The address is recorded at once even though nothing may be sent yet; the held request is
    // sent once the list is ready.
    EXPECT_EQ(blocked.request(), site.server.url("/three"));
    // The condition is never true, so this is a plain 300 ms pause in which a request that was not
    // held back would reach the server.
    testWaitUntilIterating([] { return false; }, 300ms);
    EXPECT_EQ(site.server.requestCount("/three"), 0u);
    // An empty callback would mean that the content blocker was never asked to initialize, and
    // calling it would throw.
    ASSERT_TRUE(ready);
    ready();
    EXPECT_TRUE(waitForRequests(site.server, "/three", 1));
    EXPECT_TRUE(blocked.abLoaded);
    KVSettingsManager::sharedManager().setBlockAds(false);
}

TEST(KVWebViewController, APdfFileOpensInANewTabAndAnythingElseOpensNothing)
{
    TestTemporaryHome home;
    std::string pdf = home.path() + "/paper.pdf";
    std::string text = home.path() + "/notes.pdf";
    // The smallest document the engine's viewer accepts is not needed: the tab is what counts.
    std::ofstream(pdf) << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    // The name ends in .pdf although the content is plain text, so a check of the extension alone
    // would wrongly open a tab. Each temporary stream is closed at the end of its statement, so
    // the files are complete before they are opened.
    std::ofstream(text) << "not a pdf at all";
    TestBrowserWindow browser;

    browser.selected().openPDFInNewTabFilePath(text);
    browser.selected().openPDFInNewTabFilePath(home.path() + "/missing.pdf");
    EXPECT_EQ(browser.tabs.tabsCount(), 1u);

    browser.selected().openPDFInNewTabFilePath(pdf);
    // Must stop the test on failure, because the next line takes the second tab by index.
    ASSERT_EQ(browser.tabs.tabsCount(), 2u);
    KVWebViewController& opened = *browser.tabs.tabs()[1]->viewController();
    EXPECT_TRUE(testWaitUntilIterating([&] { return opened.webview()->url().find("paper.pdf") != std::string::npos; }, 30s))
        << opened.webview()->url();
}

TEST(KVWebViewController, EveryPageRunsTheUserScriptOfItsOwnAddressEvenWhenItEndsAtOnce)
{
    // Pages this small end within a moment of their commit: the user content for a page must be
    // in the web process before its document starts, not only once the commit has been seen.
    TestHttpServer site;
    for (const char* path : { "/scripted/page", "/plain/page" })
        site.handle(path, [](const TestHttpRequest&) { return TestHttpResponse { .body = "<!DOCTYPE html><p>page</p>" }; });
    site.handle("/plain/moved", [&site](const TestHttpRequest&) {
        return TestHttpResponse { .status = 302, .headers = { { "Location", site.url("/scripted/page?moved") } } };
    });
    auto& scripts = KVScriptsManager::sharedManager();
    scripts.addRuleState("Marker", 1);
    // Matches any address with "/scripted/" in it, so "/scripted/page?0" gets the script and
    // "/plain/page?1" does not.
    scripts.addPatternForRuleState("*/scripted/*", "Marker", 1);
    // The pathname leaves out the query, so the expected value stays "/scripted/page" whatever
    // number a round adds to the address.
    scripts.addScriptForRule("window.userScriptRan = location.pathname;", "Marker");
    KVSettingsManager::sharedManager().setEnableJavaScript(true);

    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    // Even rounds load the scripted page, odd ones the plain page. Rounds 0, 1, 4 and 5 are
    // started by the application, 2, 3, 6 and 7 by the page's own script, so each of the four
    // combinations runs twice.
    for (int round = 0; round < 8; ++round) {
        bool scripted = round % 2 == 0;
        // The round number in the query gives each load its own address, so the wait below cannot
        // be met by the page of an earlier round.
        std::string url = site.url(std::string(scripted ? "/scripted/page" : "/plain/page") + "?" + std::to_string(round));
        // Alternately as the application's navigation and as a page's own.
        if (round % 4 < 2)
            controller.loadRequest(url);
        else
            TestPageView::evaluateIn(controller.webview()->webView(), "location.href = '" + url + "'; 0");
        ASSERT_TRUE(waitUntilLoaded(controller, url)) << url;
        // On a plain page the variable was never set and the result is compared with null. Since
        // scripted and plain pages alternate, a script left over from the round before would show
        // up here.
        EXPECT_EQ(TestPageView::evaluateIn(controller.webview()->webView(), "window.userScriptRan"),
                  scripted ? nlohmann::json("/scripted/page") : nlohmann::json())
            << url;
    }

    // A page reached through a redirect gets the content of the address it ends at.
    controller.loadRequest(site.url("/plain/moved"));
    ASSERT_TRUE(waitUntilLoaded(controller, site.url("/scripted/page?moved")));
    EXPECT_EQ(TestPageView::evaluateIn(controller.webview()->webView(), "window.userScriptRan"), nlohmann::json("/scripted/page"));

    // A rule changed between two loads of the same address takes effect at the second.
    auto loadScripted = [&, load = 0]() mutable {
        // The counter lives in the lambda and grows with each call, giving "again1", "again2" and
        // "again3". The wait therefore sees the new load and not the page already on show.
        std::string url = site.url("/scripted/page?again" + std::to_string(++load));
        controller.loadRequest(url);
        EXPECT_TRUE(waitUntilLoaded(controller, url));
        return TestPageView::evaluateIn(controller.webview()->webView(), "window.userScriptRan");
    };
    EXPECT_EQ(loadScripted(), nlohmann::json("/scripted/page"));
    scripts.addScriptForRule("window.userScriptRan = 'edited';", "Marker");
    EXPECT_EQ(loadScripted(), nlohmann::json("edited"));
    // The state comes first and the name second here, the reverse of addRuleState. With state 0
    // the rule keeps its pattern and script but must no longer run.
    scripts.setStateForRule(0, "Marker");
    EXPECT_EQ(loadScripted(), nlohmann::json());
    // The scripts manager is shared by the whole program, and later tests add a rule of the same
    // name.
    scripts.removeRule("Marker");
}

TEST(KVWebViewController, AViewOpenedByAPageDoesNotLeaveItsUserScriptToItsOpener)
{
    // A page-opened view shares its opener's injected content; what one of them gives it must not
    // be taken by the other as its own.
    TestHttpServer site;
    for (const char* path : { "/scripted/page", "/plain/page" })
        site.handle(path, [](const TestHttpRequest&) { return TestHttpResponse { .body = "<!DOCTYPE html><p>page</p>" }; });
    auto& scripts = KVScriptsManager::sharedManager();
    scripts.addRuleState("Marker", 1);
    scripts.addPatternForRuleState("*/scripted/*", "Marker", 1);
    scripts.addScriptForRule("window.userScriptRan = location.pathname;", "Marker");
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    // The pages here open windows from script without a click, so pop-up blocking has to be off.
    KVSettingsManager::sharedManager().setBlockPopupWindow(false);

    TestBrowserWindow browser;
    KVWebViewController& opener = browser.selected();
    std::string first = site.url("/plain/page?first");
    opener.loadRequest(first);
    ASSERT_TRUE(waitUntilLoaded(opener, first));

    std::string opened = site.url("/scripted/page?opened");
    // The trailing 0 makes the script's result a plain number instead of the Window object that
    // window.open returns.
    TestPageView::evaluateIn(opener.webview()->webView(), "window.open('" + opened + "'); 0");
    ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.tabsCount() == 2; }, 30s));
    KVWebViewController& page = *browser.tabs.tabs()[1]->viewController();
    ASSERT_TRUE(waitUntilLoaded(page, opened));
    EXPECT_EQ(TestPageView::evaluateIn(page.webview()->webView(), "window.userScriptRan"), nlohmann::json("/scripted/page"));

    std::string second = site.url("/plain/page?second");
    // This is the load that matters: the first one came before the second view existed. If the
    // opened view's script stayed in the content they share, the plain page would now report a
    // path instead of null.
    opener.loadRequest(second);
    ASSERT_TRUE(waitUntilLoaded(opener, second));
    EXPECT_EQ(TestPageView::evaluateIn(opener.webview()->webView(), "window.userScriptRan"), nlohmann::json());
    scripts.removeRule("Marker");
}

TEST(KVWebViewController, APageOpensTwentyWindowsOnItsOwnInEachLoadAndAChainShareTheTwenty)
{
    TestHttpServer site;
    // Opens ?n= windows as it loads, then says it tried.
    site.handle("/storm", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = R"(<!DOCTYPE html><title>storm</title><script>
            const count = Number(new URLSearchParams(location.search).get("n"));
            for (let i = 0; i < count; ++i) window.open("/opened?" + i);
            window.tried = true;
        </script>)" };
    });
    site.handle("/opened", [](const TestHttpRequest&) { return TestHttpResponse { .body = "<!DOCTYPE html><title>opened</title>" }; });
    // Each page of the chain opens the next as it loads.
    site.handle("/chain", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = R"(<!DOCTYPE html><title>chain</title><script>
            window.open("/chain"); window.tried = true;
        </script>)" };
    });
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    KVSettingsManager::sharedManager().setBlockPopupWindow(false);
    // The comparison inside the script gives false, not undefined, until the page has set the
    // variable. The pages set it after their last window.open, so true means that every attempt
    // has been made.
    auto triedIn = [](KVWebViewController& controller) {
        return testWaitUntilIterating([&] {
            return TestPageView::evaluateIn(controller.webview()->webView(), "window.tried === true") == nlohmann::json(true);
        }, 30s);
    };

    {
        TestBrowserWindow browser;
        KVWebViewController& opener = browser.selected();
        opener.loadRequest(site.url("/storm?n=30"));
        // The engine asks for every window while the script runs, so once it has run all are decided.
        ASSERT_TRUE(waitUntilLoaded(opener, site.url("/storm?n=30")));
        ASSERT_TRUE(triedIn(opener));
        // One tab from the start plus the twenty allowed; the other ten attempts open nothing.
        EXPECT_EQ(browser.tabs.tabsCount(), 21u) << "twenty of thirty opened";

        // A new load of the page may open windows again.
        opener.loadRequest(site.url("/storm?n=3"));
        ASSERT_TRUE(waitUntilLoaded(opener, site.url("/storm?n=3")));
        ASSERT_TRUE(triedIn(opener));
        // The 21 tabs stay and three more are added. Had the allowance not started anew with the
        // load, the count would still be 21.
        EXPECT_EQ(browser.tabs.tabsCount(), 24u);
    }
    {
        // The window of the block above is gone by now, so this count starts again at one tab.
        TestBrowserWindow browser;
        browser.selected().loadRequest(site.url("/chain"));
        ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.tabsCount() >= 21; }, 60s)) << browser.tabs.tabsCount();
        // Index 20 is the twenty-first tab, the last the chain may reach. Its own attempt has to
        // be over before the count is read, since 21 could otherwise just mean that the next tab
        // had not opened yet.
        ASSERT_TRUE(triedIn(*browser.tabs.tabs()[20]->viewController()));
        EXPECT_EQ(browser.tabs.tabsCount(), 21u) << "the windows a page opened share its twenty";
    }
}

TEST(KVWebViewController, TabsAndPageOpenedViewsGoBackWithoutTheSwipeGestureThatKeepsASnapshotPerPage)
{
    // The gesture's snapshots grow the program with every navigation; back and forward must still
    // work in every kind of view without it.
    AgentServer site;
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    KVSettingsManager::sharedManager().setBlockPopupWindow(false);
    TestBrowserWindow browser;
    KVWebViewController& first = browser.selected();
    first.loadRequest(site.server.url("/one"));
    ASSERT_TRUE(waitUntilLoaded(first, site.server.url("/one")));
    TestPageView::evaluateIn(first.webview()->webView(), "window.open('" + site.server.url("/two") + "'); 0");
    ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.tabsCount() == 2; }, 30s));

    struct Case {
        const char* what;
        size_t tab;
        std::string start;
    };
    const Case cases[] = {
        { "the first tab", 0, site.server.url("/one") },
        { "a page-opened tab", 1, site.server.url("/two") },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        KVTab& tab = *browser.tabs.tabs()[testCase.tab];
        KVWebViewController& controller = *tab.viewController();
        // The page-opened tab may still be loading "/two". Starting the next load too early could
        // leave no finished page to go back to.
        ASSERT_TRUE(waitUntilLoaded(controller, testCase.start));
        EXPECT_FALSE(webkit_settings_get_enable_back_forward_navigation_gestures(controller.webview()->settings()));
        // Going back and forward is asked of the tab collection without naming a tab, so the tab
        // under test has to be selected first.
        browser.tabs.selectTab(tab);
        controller.loadRequest(site.server.url("/three"));
        ASSERT_TRUE(waitUntilLoaded(controller, site.server.url("/three")));
        browser.tabs.goBack();
        EXPECT_TRUE(waitUntilLoaded(controller, testCase.start)) << controller.webview()->url();
        browser.tabs.goForward();
        EXPECT_TRUE(waitUntilLoaded(controller, site.server.url("/three"))) << controller.webview()->url();
    }
}


TEST(KVWebViewController, TheTabsOfAWindowShareOneWebProcessKeepTheirOwnUserScriptsAndAllLoadAgainAfterItCrashes)
{
    TestHttpServer site;
    for (const char* path : { "/scripted/page", "/plain/page" })
        site.handle(path, [](const TestHttpRequest&) {
            // Not kept: a page loaded again after the crash is asked for again, visibly.
            TestHttpResponse response { .body = "<!DOCTYPE html><p>page</p>" };
            response.headers["Cache-Control"] = "no-store";
            return response;
        });
    auto& scripts = KVScriptsManager::sharedManager();
    scripts.addRuleState("Marker", 1);
    scripts.addPatternForRuleState("*/scripted/*", "Marker", 1);
    scripts.addScriptForRule("window.userScriptRan = location.pathname;", "Marker");
    KVSettingsManager::sharedManager().setEnableJavaScript(true);

    struct Case {
        const char* what;
        std::string path;
        nlohmann::json scriptRan;
    };
    const Case cases[] = {
        { "a tab whose page matches the user script", "/scripted/page", "/scripted/page" },
        { "a tab whose page matches none", "/plain/page", nullptr },
        { "another tab whose page matches it", "/scripted/page?again", "/scripted/page" },
    };
    // Web processes of earlier tests may still be running under this program. They are noted
    // before the window is made and left out later, so only new ones are counted.
    std::set<pid_t> before = testWebProcessesUnder(::getpid());
    TestBrowserWindow browser;
    std::vector<KVWebViewController*> controllers;
    for (const auto& testCase : cases) {
        // A new window already has one tab, which takes the first case; only the later cases add
        // their own.
        if (!controllers.empty())
            browser.tabs.addNewTab();
        controllers.push_back(&browser.selected());
        // No load is awaited here, so the three tabs load side by side while their scripts must
        // stay apart.
        controllers.back()->loadRequest(site.url(testCase.path));
    }
    auto everyTabShowsItsPage = [&](const char* when) {
        for (size_t index = 0; index < std::size(cases); ++index) {
            SCOPED_TRACE(std::string(cases[index].what) + ", " + when);
            KVWebViewController& controller = *controllers[index];
            // A failed ASSERT leaves only this lambda, not the whole test; the trace names the tab
            // and the moment it happened.
            ASSERT_TRUE(waitUntilLoaded(controller, site.url(cases[index].path))) << controller.webview()->url();
            EXPECT_EQ(TestPageView::evaluateIn(controller.webview()->webView(), "window.userScriptRan"), cases[index].scriptRan);
        }
    };
    everyTabShowsItsPage("first load");

    std::set<pid_t> serving;
    for (pid_t pid : testWebProcessesUnder(::getpid()))
        if (!before.count(pid))
            serving.insert(pid);
    // Besides being the point of the test, this guards the kill below, which needs exactly one
    // process to aim at.
    ASSERT_EQ(serving.size(), 1u) << "one web process for the tabs of one window";

    // The counts are taken before the kill, so that no repeated request is missed. Two of the
    // three tabs load "/scripted/page", one of them with a query, and one loads "/plain/page",
    // hence the 2 and the 1 expected below.
    size_t scriptedBefore = site.requestCount("/scripted/page");
    size_t plainBefore = site.requestCount("/plain/page");
    ::kill(*serving.begin(), SIGKILL);
    // Waiting on the server comes first because right after the kill a view may still report its
    // old address and no loading, which would satisfy waitUntilLoaded before anything was loaded
    // again.
    EXPECT_TRUE(testWaitUntilIterating([&] {
        return site.requestCount("/scripted/page") >= scriptedBefore + 2 && site.requestCount("/plain/page") >= plainBefore + 1;
    }, 30s)) << "every tab asks for its page again";
    everyTabShowsItsPage("after the crash");
    scripts.removeRule("Marker");
}

TEST(KVWebViewController, TheAddressKeptForTheNextStartIsThePageOnShowNotALoadOnItsWay)
{
    // The windows are saved whenever they change, and the application may quit at any moment: a
    // load still on its way (or one stopped at a redirect) must not stand for the page on show.
    AgentServer site;
    site.server.handle("/slow", [](const TestHttpRequest&) {
        TestHttpResponse response = page("Slow");
        // Keeps the load under way long enough for the checks that have to run before its page is
        // on show.
        response.delay = 3s;
        return response;
    });
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    controller.loadRequest(site.server.url("/one"));
    ASSERT_TRUE(waitUntilLoaded(controller, site.server.url("/one")));
    EXPECT_EQ(browser.tabs.getOpenedUrls(), std::vector<std::string> { site.server.url("/one") });

    // A page that moves within itself is on show at its new address.
    TestPageView::evaluateIn(controller.webview()->webView(), "history.pushState({}, '', '/one-moved'); 0");
    // pushState changes the address without a request, so the server needs no handler for
    // "/one-moved".
    ASSERT_TRUE(waitUntilLoaded(controller, site.server.url("/one-moved")));
    EXPECT_EQ(browser.tabs.getOpenedUrls(), std::vector<std::string> { site.server.url("/one-moved") });

    controller.loadRequest(site.server.url("/slow"));
    // The view's own address is already "/slow" while the page on show is still "/one-moved".
    // Reaching this state first makes the next check meaningful: reading the kept address from the
    // view would give the wrong one.
    ASSERT_TRUE(testWaitUntilIterating([&] { return controller.webview()->url() == site.server.url("/slow"); }, 30s));
    ASSERT_TRUE(waitForRequests(site.server, "/slow", 1));
    EXPECT_EQ(browser.tabs.getOpenedUrls(), std::vector<std::string> { site.server.url("/one-moved") });
    // Once the delayed answer has arrived and the page is on show, the kept address has to follow.
    ASSERT_TRUE(waitUntilLoaded(controller, site.server.url("/slow")));
    EXPECT_EQ(browser.tabs.getOpenedUrls(), std::vector<std::string> { site.server.url("/slow") });

    // A tab that has shown nothing yet keeps the address it is loading.
    TestBrowserWindow fresh;
    fresh.selected().loadRequest(site.server.url("/slow"));
    // The first window's load of "/slow" is already counted, so the second request is the one from
    // this window.
    ASSERT_TRUE(waitForRequests(site.server, "/slow", 2));
    EXPECT_EQ(fresh.tabs.getOpenedUrls(), std::vector<std::string> { site.server.url("/slow") });
}
