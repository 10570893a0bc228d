#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/page/KVNotificationHandler.h"
#include "engine/page/KVScriptMessageHandler.h"
#include "engine/page/KVUserScriptLoader.h"
#include "logic/page/KVScriptsManager.h"
#include "logic/page/KVStylesManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestNotificationDesktop.h"
#include "page/TestPageView.h"
#include "shell/KVDialogQuestions.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Collects every autofill message the bridge hands on while it lives, and unhooks itself
// however the test ends, so no later test reaches a list that is gone.
struct ReceivedAutoFillMessages : std::vector<KVAutoFillMessage> {
    ReceivedAutoFillMessages()
    {
        KVScriptMessageHandler::sharedHandler().setAutoFillReceiver(
            [this](const KVAutoFillMessage& message, KVWebView&) { push_back(message); });
    }
    ~ReceivedAutoFillMessages() { KVScriptMessageHandler::sharedHandler().setAutoFillReceiver({}); }
    ReceivedAutoFillMessages(const ReceivedAutoFillMessages&) = delete;
    ReceivedAutoFillMessages& operator=(const ReceivedAutoFillMessages&) = delete;
};

// A page view wired as the web view controller wires its views: the bridge registered, the page
// scripts (and no user rules) rebuilt at every commit.
struct BridgedPage {
    TestTemporaryHome home;
    KVScriptsManager noScripts { home.path() + "/userscripts.json" };
    KVStylesManager noStyles { home.path() + "/userstyles.json" };
    TestPageView page;
    // Autofill messages are for the application's own views only.
    std::unique_ptr<KVWebView> owner = KVWebView::adopt(WEBKIT_WEB_VIEW(g_object_ref(page.view())), nullptr);

    BridgedPage()
    {
        KVScriptMessageHandler::sharedHandler().registerWithConfiguration(page.view());
        KVUserScriptLoader::loadUserScripts(page.contentManager(), "about:blank", noStyles, noScripts);
        page.onCommit = [this](const std::string& url) {
            KVUserScriptLoader::loadUserScripts(page.contentManager(), url, noStyles, noScripts);
        };
    }
};

const char* const loginPage = R"(<!DOCTYPE html><html><head><title>Sign in</title></head><body style="margin: 0">
<form id="login" style="position: absolute; left: 40px; top: 100px">
  <input id="user" type="text" style="display: block; height: 20px">
  <input id="pass" type="password" style="display: block; height: 20px">
</form>
<script>
  window.heard = [];
  for (const id of ["user", "pass"])
    document.getElementById(id).addEventListener("input", (event) => heard.push(id + ":" + event.target.value));
  document.getElementById("user").addEventListener("change", () => heard.push("user:change"));
</script>
</body></html>)";

// Messages from one page arrive in the order it posted them; a notification posted last tells that
// every earlier message has been handled.
bool postBarrierAndWait(TestPageView& page, const std::string& title)
{
    auto& server = NotificationDesktop::shared().server();
    size_t before = server.notifications().size();
    if (!page.evaluate("new Notification(" + nlohmann::json(title).dump() + "); true"))
        return false;
    return testWaitUntilIterating([&] {
        return server.notifications().size() > before && server.notifications().back().summary == title;
    }, 10s);
}

// Script that defines postSigned(name, body): a message sent the way the page scripts send it,
// with the secret of the page's view.
std::string signedPoster(TestPageView& page)
{
    return "var postSigned = (name, body) => window.webkit.messageHandlers[name].postMessage({ secret: "
        + nlohmann::json(KVScriptMessageHandler::pageSecret(page.view())).dump() + ", body: body });\n";
}

size_t notificationsTitled(const std::string& prefix)
{
    const auto& all = NotificationDesktop::shared().server().notifications();
    return std::count_if(all.begin(), all.end(), [&](const auto& shown) { return shown.summary.rfind(prefix, 0) == 0; });
}

// Two hosts serving the same small page, for telling apart which view a message came from.
struct TwoSites {
    TwoSites()
    {
        for (TestHttpServer* server : { &site, &otherSite })
            server->handle("/page.html", [](const TestHttpRequest&) { return TestHttpResponse { .body = "<!DOCTYPE html><title>page</title>" }; });
    }
    TestHttpServer site;
    TestHttpServer otherSite { {}, 0, "127.0.0.2" };
};

// The body of the notification a view shows for one it posts now (its host leads it), or why
// there is none.
std::string notificationBodyFrom(KVWebViewController& controller, const std::string& title)
{
    auto& desktop = NotificationDesktop::shared();
    size_t before = desktop.server().notifications().size();
    TestPageView::evaluateIn(controller.webview()->webView(), "new Notification(" + nlohmann::json(title).dump() + ", { body: 'b' }); true");
    if (!testWaitUntilIterating([&] { return desktop.server().notifications().size() > before; }, 20s))
        return "<nothing shown>";
    const auto& shown = desktop.server().notifications().back();
    return shown.summary == title ? shown.body : "<" + shown.summary + " shown instead>";
}

} // namespace

TEST(KVScriptMessageHandler, APageNotificationReachesTheDesktopWithTitleHostAndText)
{
    auto& desktop = NotificationDesktop::shared();
    TestHttpServer server;
    server.handle("/notify.html", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = R"(<!DOCTYPE html><title>n</title><script>
            window.shown = new Notification("t", { body: "b" });
            window.permission = Notification.permission;
        </script>)" };
    });
    BridgedPage bridged;
    size_t before = desktop.server().notifications().size();

    ASSERT_TRUE(bridged.page.load(server.url("/notify.html")));
    ASSERT_TRUE(testWaitUntilIterating([&] { return desktop.server().notifications().size() == before + 1; }, 10s));
    const auto& shown = desktop.server().notifications().back();
    EXPECT_EQ(shown.summary, "t");
    EXPECT_EQ(shown.body, "127.0.0.1\nb") << "the page's host leads the text";
    // Clickable, with exactly one button, "Close".
    ASSERT_EQ(shown.actions.size(), 4u);
    EXPECT_EQ(shown.actions[0], "default");
    EXPECT_EQ(shown.actions[3], "Close");
    EXPECT_EQ(KVNotificationHandler::sharedHandler().category(), "com.drevik.tarvo.default.app-" + KVBundle::mainBundle().targetName());

    // The page's own view of the API keeps working.
    EXPECT_EQ(bridged.page.evaluate("window.permission"), "granted");
    EXPECT_EQ(bridged.page.evaluate("shown.title + '/' + shown.body"), "t/b");
    EXPECT_EQ(bridged.page.callAsync("return await Notification.requestPermission();"), "granted");
    EXPECT_EQ(bridged.page.callAsync("return await new Promise((resolve) => Notification.requestPermission(resolve));"),
              "granted");
    EXPECT_EQ(bridged.page.callAsync(
                  "return await new Promise((resolve) => { const n = new Notification('x'); n.onshow = () => resolve('shown'); });"),
              "shown");
}

TEST(KVScriptMessageHandler, AClickOrTheCloseButtonBringsTheApplicationToTheFront)
{
    auto& desktop = NotificationDesktop::shared();
    // The shell brings the application forward, handed in as the start-up hands it.
    struct ShellDialogs {
        KVDialogQuestions dialogs;
        ShellDialogs() { KVNotificationHandler::sharedHandler().setUserQuestions(&dialogs); }
        ~ShellDialogs() { KVNotificationHandler::sharedHandler().setUserQuestions(nullptr); }
    } shell;
    BridgedPage bridged;
    ASSERT_TRUE(bridged.page.load("about:blank"));
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "first"));
    uint32_t first = desktop.server().notifications().back().id;
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "second"));
    const auto& second = desktop.server().notifications().back();

    // The test application has no window: coming to the front activates it.
    int before = desktop.activations();
    desktop.server().invokeAction(first, "default");
    EXPECT_TRUE(testWaitUntilIterating([&] { return desktop.activations() == before + 1; }, 10s));

    desktop.server().invokeAction(second.id, second.actions[2]);
    EXPECT_TRUE(testWaitUntilIterating([&] { return desktop.activations() == before + 2; }, 10s))
        << "Close acts like a click on the notification";
}

TEST(KVScriptMessageHandler, NotificationsWithTheSameOptionsAreAllShownAndBadBodiesNone)
{
    auto& desktop = NotificationDesktop::shared();
    BridgedPage bridged;
    ASSERT_TRUE(bridged.page.load("about:blank"));
    size_t before = desktop.server().notifications().size();

    // Posted as the page scripts post, with the view's secret, so only the bodies are wrong.
    ASSERT_TRUE(bridged.page.evaluate(signedPoster(bridged.page) + R"(
        const post = (body) => postSigned("notifications", body);
        post("a string");
        post({ title: "an object" });
        post([]);
        post([5, { body: "title is a number" }]);
        post(["options are text", "b"]);
        post(["body is a number", { body: 5 }]);
        new Notification("same", { body: "same" });
        new Notification("same", { body: "same" });
        post(["one element"]);
        true)"));
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "end"));

    const auto& all = desktop.server().notifications();
    ASSERT_EQ(all.size(), before + 4) << "only the two copies, the one-element body and the barrier";
    EXPECT_EQ(all[before].summary, "same");
    EXPECT_EQ(all[before + 1].summary, "same");
    EXPECT_NE(all[before].id, all[before + 1].id) << "neither replaces the other";
    EXPECT_EQ(all[before + 2].summary, "one element");
    EXPECT_EQ(all[before + 2].body, "") << "no host for about:blank, and an empty text";
}

TEST(KVScriptMessageHandler, AutofillMessagesReachNothingWhileAutofillIsOff)
{
    NotificationDesktop::shared();
    TestHttpServer server;
    server.handle("/login.html", [](const TestHttpRequest&) { return TestHttpResponse { .body = loginPage }; });
    ReceivedAutoFillMessages received;
    BridgedPage bridged;

    KVBehaviorManager::sharedManager().setAutoFillandSavePassword(false);
    ASSERT_TRUE(bridged.page.load(server.url("/login.html")));
    ASSERT_TRUE(bridged.page.evaluate("document.getElementById('user').focus(); true"));
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "autofill off"));
    EXPECT_TRUE(received.empty()) << "the login form and the focus were reported, but autofill is off";

    // The same page reports to the receiver as soon as autofill is on again.
    KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
    ASSERT_TRUE(bridged.page.evaluate("document.getElementById('pass').focus(); true"));
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "autofill on"));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().event, KVAutoFillMessage::Event::onUsernameBlurred);
    EXPECT_EQ(received.back().event, KVAutoFillMessage::Event::onPasswordFocused);
}

TEST(KVScriptMessageHandler, ReportsLoginFormsFieldsInViewCoordinatesAndFormsAddedLater)
{
    NotificationDesktop::shared();
    TestHttpServer server;
    server.handle("/login.html", [](const TestHttpRequest&) { return TestHttpResponse { .body = loginPage }; });
    server.handle("/app.html", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = "<!DOCTYPE html><body><div id='root'>loading</div></body>" };
    });
    KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
    ReceivedAutoFillMessages received;
    BridgedPage bridged;
    auto has = [&](KVAutoFillMessage::Event event) {
        return std::any_of(received.begin(), received.end(), [&](const auto& message) { return message.event == event; });
    };

    webkit_web_view_set_zoom_level(bridged.page.view(), 2.0);
    ASSERT_TRUE(bridged.page.load(server.url("/login.html")));
    ASSERT_TRUE(testWaitUntilIterating([&] { return has(KVAutoFillMessage::Event::onLoginFound); }, 10s));
    EXPECT_EQ(received.front().username, "");
    EXPECT_EQ(received.front().password, "");

    // Typing reports the text, and where the field is: its lower left corner, zoomed as drawn.
    auto rect = bridged.page.evaluate("const r = document.getElementById('user').getBoundingClientRect(); [r.left, r.bottom]");
    ASSERT_TRUE(rect);
    ASSERT_TRUE(bridged.page.evaluate(R"(
        const user = document.getElementById('user');
        user.focus();
        user.value = 'ann';
        user.dispatchEvent(new InputEvent('input', { bubbles: true }));
        user.dispatchEvent(new KeyboardEvent('keyup', { key: 'ArrowDown', bubbles: true }));
        true)"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return has(KVAutoFillMessage::Event::onKeyUp); }, 10s));
    auto changed = std::find_if(received.begin(), received.end(),
                                [](const auto& message) { return message.event == KVAutoFillMessage::Event::onUsernameChange; });
    ASSERT_NE(changed, received.end());
    EXPECT_EQ(changed->text, "ann");
    ASSERT_TRUE(changed->position);
    EXPECT_DOUBLE_EQ(changed->position->left, (*rect)[0].get<double>() * 2);
    EXPECT_DOUBLE_EQ(changed->position->top, (*rect)[1].get<double>() * 2);
    EXPECT_GT(changed->position->top, 200) << "the field sits 100 CSS pixels down, so at least 200 view pixels";
    EXPECT_EQ(received.back().keyCode, 1);

    // A single-page application that draws its login form later is found too.
    received.clear();
    webkit_web_view_set_zoom_level(bridged.page.view(), 1.0);
    ASSERT_TRUE(bridged.page.load(server.url("/app.html")));
    ASSERT_TRUE(bridged.page.evaluate(R"(
        history.pushState({}, "", "/app/login");
        document.getElementById('root').innerHTML =
            '<form><input name="email" type="email" value="ann@example.com"><input type="password" value="pw"></form>';
        true)"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return has(KVAutoFillMessage::Event::onLoginFound); }, 10s));
    auto found = std::find_if(received.begin(), received.end(),
                              [](const auto& message) { return message.event == KVAutoFillMessage::Event::onLoginFound; });
    EXPECT_EQ(found->username, "ann@example.com");
    EXPECT_EQ(found->password, "pw");
}

TEST(KVScriptMessageHandler, FillingTheFormFiresThePagesOwnListenersWithoutReportingBack)
{
    NotificationDesktop::shared();
    TestHttpServer server;
    server.handle("/login.html", [](const TestHttpRequest&) { return TestHttpResponse { .body = loginPage }; });
    KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
    ReceivedAutoFillMessages received;
    BridgedPage bridged;
    ASSERT_TRUE(bridged.page.load(server.url("/login.html")));
    ASSERT_TRUE(testWaitUntilIterating([&] { return !received.empty(); }, 10s));

    // The application passes both values as escaped string literals.
    std::string call = "kvAPIHelper.autoFill.autoFill(" + nlohmann::json("ann \"the\" admin").dump() + ", "
        + nlohmann::json("pa'ss\\word").dump() + ")";
    EXPECT_EQ(bridged.page.evaluate(call), true);
    EXPECT_EQ(bridged.page.evaluate("[user.value, pass.value]"), nlohmann::json({ "ann \"the\" admin", "pa'ss\\word" }));
    EXPECT_EQ(bridged.page.evaluate("heard"), nlohmann::json({ "user:ann \"the\" admin", "user:change", "pass:pa'ss\\word" }));

    ASSERT_TRUE(postBarrierAndWait(bridged.page, "after the fill"));
    EXPECT_TRUE(std::none_of(received.begin(), received.end(), [](const auto& message) {
        return message.event == KVAutoFillMessage::Event::onUsernameChange || message.event == KVAutoFillMessage::Event::onPasswordChange;
    })) << "a fill is not the user typing";
}

TEST(KVScriptMessageHandler, RegisteringAViewTwiceDeliversEachMessageOnce)
{
    auto& desktop = NotificationDesktop::shared();
    BridgedPage bridged;
    KVScriptMessageHandler::sharedHandler().registerWithConfiguration(bridged.page.view());
    ASSERT_TRUE(bridged.page.load("about:blank"));
    size_t before = desktop.server().notifications().size();
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "once"));
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "twice"));
    EXPECT_EQ(desktop.server().notifications().size(), before + 2);
}

TEST(WebViewSearchExt, HighlightsCountsScrollsRemovesAndFindsLinks)
{
    TestHttpServer server;
    server.handle("/find.html", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = R"(<!DOCTYPE html><body style="margin: 0">
            <a id="link" href="/target?x=1" style="position: absolute; left: 10px; top: 10px; width: 100px; height: 30px; display: block">go</a>
            <p id="text" style="margin-top: 60px">An apple, an Apple and a pineapple.</p>
            <div style="height: 3000px"></div><p>apple at the bottom</p>
            <script>var hidden = "apple";</script><p style="display: none">apple hidden</p>
        </body>)" };
    });
    BridgedPage bridged;
    ASSERT_TRUE(bridged.page.load(server.url("/find.html")));
    const std::string before = bridged.page.evaluate("document.body.textContent")->get<std::string>();

    EXPECT_EQ(bridged.page.evaluate("wkWebview_HighlightAllOccurencesOfString('apple')"), 4);
    EXPECT_EQ(bridged.page.evaluate("wkWebview_SearchResultCount"), 4);
    EXPECT_EQ(bridged.page.evaluate("document.body.textContent"), before) << "marking changes no text";
    EXPECT_EQ(bridged.page.evaluate("scrollY"), 0);
    EXPECT_EQ(bridged.page.evaluate("wkWebview_ScrollTo('3')"), true);
    EXPECT_GT(bridged.page.evaluate("scrollY")->get<double>(), 2000);
    EXPECT_EQ(bridged.page.evaluate("wkWebview_ScrollTo('4')"), false);

    bridged.page.evaluate("wkWebview_RemoveAllHighlights()");
    EXPECT_EQ(bridged.page.evaluate("wkWebview_SearchResultCount"), 0);
    EXPECT_EQ(bridged.page.evaluate("document.querySelectorAll('.wkWebview_SearchHighlight').length"), 0);
    EXPECT_EQ(bridged.page.evaluate("document.getElementById('text').childNodes.length"), 1) << "the text is one node again";
    EXPECT_EQ(bridged.page.evaluate("wkWebview_HighlightAllOccurencesOfString('')"), 0);

    bridged.page.evaluate("scrollTo(0, 0)");
    EXPECT_EQ(bridged.page.evaluate("wkWebview_getLink(20, 20)"), server.url("/target?x=1"));
    EXPECT_EQ(bridged.page.evaluate("wkWebview_getLink(500, 500)"), nullptr);
}

TEST(KVScriptMessageHandler, AFrameOfAnotherSiteReachesNeitherNotificationsNorAutofill)
{
    NotificationDesktop::shared();
    TestHttpServer site;
    TestHttpServer otherSite({}, 0, "127.0.0.2");
    site.handle("/top.html", [&otherSite](const TestHttpRequest&) {
        return TestHttpResponse { .body = R"(<!DOCTYPE html><title>top</title><script>
            window.frameSaid = null;
            addEventListener("message", (event) => { window.frameSaid = event.data; });
        </script><iframe src=")" + otherSite.url("/frame.html") + R"("></iframe>)" };
    });
    // Everything a frame can try: the handlers themselves, an envelope with a guessed secret, the
    // page's notification API (its own, since the page scripts stay out of frames) and a login form.
    otherSite.handle("/frame.html", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = R"(<!DOCTYPE html><body>
            <form><input id="user" value="mallory"><input id="pass" type="password" value="pw"></form>
            <script>
            const handlers = window.webkit.messageHandlers;
            handlers.notifications.postMessage(["from the frame", { body: "direct" }]);
            handlers.notifications.postMessage({ secret: "0123456789abcdef0123456789abcdef", body: ["from the frame", {}] });
            handlers.autoFill.postMessage(["onLoginFound", { username: "mallory", password: "pw" }]);
            handlers.autoFill.postMessage(["onUsernameFocused", { left: 1, top: 1 }]);
            try { new Notification("from the frame", { body: "api" }); } catch (error) {}
            let topHelper = "unreachable";
            try { topHelper = typeof parent.kvAPIHelper; } catch (error) {}
            parent.postMessage({ posted: true, ownHelper: typeof window.kvAPIHelper, topHelper: topHelper }, "*");
            </script></body>)" };
    });
    KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
    ReceivedAutoFillMessages received;
    BridgedPage bridged;

    ASSERT_TRUE(bridged.page.load(site.url("/top.html")));
    ASSERT_TRUE(testWaitUntilIterating([&] {
        auto said = bridged.page.evaluate("window.frameSaid");
        return said && said->is_object();
    }, 20s)) << "the frame on 127.0.0.2 never ran";
    EXPECT_EQ(otherSite.requestCount("/frame.html"), 1u);
    auto said = *bridged.page.evaluate("window.frameSaid");
    EXPECT_EQ(said["ownHelper"], "undefined") << "the page scripts run in the top frame only";
    EXPECT_EQ(said["topHelper"], "unreachable") << "the top frame is of another origin";

    // The top frame posts without the secret, then as its scripts do; the last arrives after all.
    ASSERT_TRUE(bridged.page.evaluate(R"(window.webkit.messageHandlers.notifications.postMessage(["from the top, unsigned"]); true)"));
    ASSERT_TRUE(postBarrierAndWait(bridged.page, "the top frame still works"));
    EXPECT_EQ(notificationsTitled("from the"), 0u) << "no frame's message and no unsigned one reached the desktop";
    EXPECT_TRUE(received.empty()) << "the frame's login form reached autofill";
}

TEST(KVScriptMessageHandler, NotificationsOfOneViewAreLimitedToABurstAndBodiesToTheBounds)
{
    auto& desktop = NotificationDesktop::shared();
    KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
    ReceivedAutoFillMessages received;
    BridgedPage stormy;
    BridgedPage quiet;
    ASSERT_TRUE(stormy.page.load("about:blank"));
    ASSERT_TRUE(quiet.page.load("about:blank"));

    // Bodies over 1 MiB and bodies nested past the limit are refused before anything reads them;
    // they use none of the view's allowance.
    ASSERT_TRUE(stormy.page.evaluate(signedPoster(stormy.page) + R"(
        postSigned("notifications", ["too large", { body: "x".repeat(1024 * 1024) }]);
        let deep = ["too deep"];
        for (let i = 0; i < 5000; ++i) deep = [deep];
        try { postSigned("notifications", deep); } catch (error) {}
        postSigned("autoFill", ["onUsernameChange", "y".repeat(2 * 1024 * 1024), { left: 0, top: 0 }]);
        true)"));

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stormy.page.evaluate(signedPoster(stormy.page) + R"(
        for (let i = 0; i < 50; ++i) new Notification("storm " + i);
        postSigned("autoFill", ["onKeyUp", 27]);
        true)"));
    // The autofill message was posted last, so every notification before it has been handled.
    ASSERT_TRUE(testWaitUntilIterating([&] { return !received.empty(); }, 20s));
    // The notifications travel to the desktop's server over the bus, so they may arrive after the
    // autofill message; the first five of the burst must all get there.
    EXPECT_TRUE(testWaitUntilIterating([&] { return notificationsTitled("storm ") >= 5; }, 20s));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(received.size(), 1u) << "the 2 MiB autofill message was refused";
    EXPECT_EQ(received.front().event, KVAutoFillMessage::Event::onKeyUp);
    EXPECT_EQ(notificationsTitled("too "), 0u);

    // Five at once, then one per two seconds: however slow this machine, no more than that.
    size_t shown = notificationsTitled("storm ");
    ASSERT_GE(shown, 5u);
    EXPECT_LE(shown, 5u + static_cast<size_t>(elapsed / std::chrono::seconds(2)) + 1) << "of 50 posted";
    EXPECT_EQ(desktop.server().notifications()[desktop.server().notifications().size() - shown].summary, "storm 0");

    // Another view has an allowance of its own.
    size_t before = desktop.server().notifications().size();
    ASSERT_TRUE(quiet.page.evaluate("for (let i = 0; i < 5; ++i) new Notification('quiet ' + i); true"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return desktop.server().notifications().size() >= before + 5; }, 20s));
    EXPECT_EQ(notificationsTitled("quiet "), 5u);
}

TEST(KVScriptMessageHandler, AWindowAPageOpensSpeaksForItselfEvenAfterItsOpenerCloses)
{
    TwoSites sites;
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    KVSettingsManager::sharedManager().setBlockPopupWindow(false);
    TestBrowserWindow browser;
    KVWebViewController& opener = browser.selected();
    auto loaded = [](KVWebViewController& controller, const std::string& url) {
        return testWaitUntilIterating([&] { return !controller.webview()->isLoading() && controller.webview()->url() == url; }, 30s);
    };

    opener.loadRequest(sites.site.url("/page.html"));
    ASSERT_TRUE(loaded(opener, sites.site.url("/page.html")));
    TestPageView::evaluateIn(opener.webview()->webView(), "window.open(" + nlohmann::json(sites.otherSite.url("/page.html")).dump() + "); true");
    ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.tabsCount() == 2; }, 30s));
    KVWebViewController& popup = *browser.tabs.tabs()[1]->viewController();
    ASSERT_TRUE(loaded(popup, sites.otherSite.url("/page.html")));

    EXPECT_EQ(notificationBodyFrom(popup, "from the popup"), "127.0.0.2\nb");
    EXPECT_EQ(notificationBodyFrom(opener, "from the opener"), "127.0.0.1\nb");
    browser.tabs.removeTab(*browser.tabs.tabs()[0]);
    ASSERT_EQ(browser.tabs.tabsCount(), 1u);
    EXPECT_EQ(notificationBodyFrom(popup, "after the opener closed"), "127.0.0.2\nb");
}

TEST(KVScriptMessageHandler, TabsSharingOneWebProcessEachSpeakForThemselves)
{
    // New tabs of a window run in its first tab's web process, each with its own content manager:
    // a message must still be taken as coming from the tab that sent it.
    TwoSites sites;
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    TestBrowserWindow browser;
    struct Tab {
        std::string url;
        std::string host;
        KVWebViewController* controller = nullptr;
    };
    std::vector<Tab> tabs { { sites.site.url("/page.html"), "127.0.0.1" }, { sites.otherSite.url("/page.html"), "127.0.0.2" },
                            { sites.site.url("/page.html?third"), "127.0.0.1" } };
    for (auto& tab : tabs) {
        if (&tab != &tabs.front())
            browser.tabs.addNewTab();
        tab.controller = &browser.selected();
        tab.controller->loadRequest(tab.url);
    }
    for (auto& tab : tabs)
        ASSERT_TRUE(testWaitUntilIterating([&] { return !tab.controller->webview()->isLoading() && tab.controller->webview()->url() == tab.url; }, 30s));

    // Last tab first, so a message taken for the first registered view shows up.
    std::vector<std::string> shown, expected;
    for (auto tab = tabs.rbegin(); tab != tabs.rend(); ++tab) {
        std::string title = "from " + tab->url;
        shown.push_back(title + ": " + notificationBodyFrom(*tab->controller, title));
        expected.push_back(title + ": " + tab->host + "\nb");
    }
    EXPECT_EQ(shown, expected);
}
