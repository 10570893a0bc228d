/*
 * Runs the navigation policy in real WebKitGTK views against local HTTP servers, with recording
 * doubles in place of the desktop, the client and the user. The view's decide-policy signal goes
 * to the policy, the policy calls the doubles, and the tests iterate the main loop until a double
 * or a server has recorded something. PolicyView exercises the decisions taken in the application,
 * while GatedPage also prepares the web processes with the extension and checks that an outside
 * host receives no page request. Both fixtures announce a load to the policy before they start it,
 * which the policy needs to recognise its own main-frame load.
 */
#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/browsing/KVNavigationPolicy.h"
#include "engine/browsing/KVUserQuestions.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVUserDefaults.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;

namespace {

// Stands in for the desktop: records what would have gone to other programs.
struct DesktopDouble {
    // Pairs of the address and whether it was to open in the background.
    std::vector<std::pair<std::string, bool>> browserOpened;
    std::vector<std::string> applicationOpened;
    std::vector<std::string> questions;
    // Keeps the continuation of the last recorded question, so a test can check that nothing has
    // opened yet and then agree by calling it. It is empty until a question was recorded, and
    // calling an empty std::function throws.
    std::function<void()> lastOpen;
    // Once set, the question is the application's own, put to these instead of being recorded.
    KVUserQuestions* user = nullptr;
    // What the policy under test is handed.
    KVNavigationPolicy::Desktop desktop;

    // The callbacks keep `this`, so the double must stay where it was built for as long as the
    // policy can call them. The fixtures declare it ahead of the policy, which therefore is
    // destroyed first.
    DesktopDouble()
    {
        // Makes mailto the only claimed scheme. The answer is the same on any machine, whatever
        // mail program is installed there.
        desktop.applicationNameForUrl = [](const std::string& url) -> std::optional<std::string> {
            if (url.rfind("mailto:", 0) == 0)
                return std::string("Mail Reader");
            return std::nullopt;
        };
        desktop.openInDefaultBrowser = [this](const std::string& url, bool background) { browserOpened.emplace_back(url, background); };
        desktop.openWithDefaultApplication = [this](const std::string& url) { applicationOpened.push_back(url); };
        desktop.askToOpen = [this](WebKitWebView* view, const std::string& name, std::function<void()> open) {
            // Checked at the time of the question and not when the callback is built, so a test
            // can set `user` after the fixture exists.
            if (user) {
                // Borrows only the question from the real desktop. The `open` passed along still
                // belongs to the policy under test, so agreeing ends in the recording callback
                // above and starts no program.
                KVNavigationPolicy::systemDesktop(user).askToOpen(view, name, std::move(open));
                return;
            }
            // Returns without answering, as a dialog that is still on screen would.
            questions.push_back(name);
            lastOpen = std::move(open);
        };
    }
};

// Plays the owner of the view. The state it reports can be changed by a test between two
// navigations, and the requests it receives are only recorded: no view is opened and none is
// closed.
struct ClientDouble : KVNavigationPolicy::Client {
    std::optional<std::string> source;
    bool recentNewTab = false;
    std::vector<std::string> newViews;
    std::vector<std::pair<bool, bool>> closes;

    std::optional<std::string> navigationSourceURL() const override { return source; }
    bool navigationIsRecentNewTab() const override { return recentNewTab; }
    bool navigationIsRecentNewWindow() const override { return false; }
    void openInNewWebViewController(const std::string& url) override { newViews.push_back(url); }
    void closeAfterSendingOut(bool closeTab, bool closeWindow) override { closes.emplace_back(closeTab, closeWindow); }
};

// The link fills the page's top-left corner, so a click at (50, 50) lands on it.
std::string linkPage(const std::string& href, const std::string& extra = {})
{
    // The address goes into a quoted attribute as it is, so it must not contain a double quote.
    // The id is how the tests' scripts find the link.
    return "<html><head><title>Inside</title></head><body style=\"margin:0\"><a id=\"out\" href=\"" + href
        + "\" style=\"display:block;width:300px;height:200px\">link</a>" + extra + "</body></html>";
}

// Modifier keys reach the engine's navigation action only from real input, not from a page's
// synthetic events.
void sendClick(WebKitWebView* view, guint state)
{
    // A widget has a GdkWindow only once it is realized, so the view must already be in a shown
    // window; the fixtures see to that in their constructors.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    // Delivers one event straight to GTK's dispatcher, without the display server and without
    // moving the real pointer.
    auto send = [&](GdkEventType type, guint eventState) {
        GdkEvent* event = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
            // The event owns a reference to its window, which gdk_event_free drops. Without the
            // extra reference here, each event would take one away from the view.
            event->motion.window = GDK_WINDOW(g_object_ref(window));
            event->motion.x = event->motion.y = 50;
            event->motion.state = eventState;
            event->motion.time = GDK_CURRENT_TIME;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.x = event->button.y = 50;
            event->button.button = 1;
            event->button.state = eventState;
            event->button.time = GDK_CURRENT_TIME;
        }
        // An event made by hand names no device, while one from real input always comes from a
        // pointer.
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    };
    // The motion comes first so that the engine knows what lies under the pointer when the button
    // goes down.
    send(GDK_MOTION_NOTIFY, state);
    send(GDK_BUTTON_PRESS, state);
    // GDK's state describes the moment before the event. Button 1 is therefore held in the release
    // and not yet held in the press.
    send(GDK_BUTTON_RELEASE, state | GDK_BUTTON1_MASK);
}

// Status and content type keep the defaults of TestHttpResponse; a handler that needs others
// builds its response itself.
TestHttpResponse html(std::string body)
{
    TestHttpResponse response;
    response.body = std::move(body);
    return response;
}

// One engine view in a window, answered by the policy under test, against a local site whose
// allow-list admits only the paths that begin with "/inside".
struct PolicyView {
    // The order of the members matters: the policy is built from the view, the client, the list
    // and the desktop, so it stands below all of them, and the signal connection that points to
    // the policy comes last.
    TestTemporaryHome home;
    TestHttpServer server;
    DesktopDouble desktop;
    ClientDouble client;
    KVWhiteListManager whiteList { home.path() + "/whitelist.json" };
    Gtk::Window window;
    KVGObjectRef<WebKitWebView> view = KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new()));
    // The behavior manager and the user defaults come from static accessors and are not made for
    // this fixture, unlike the list, which starts fresh for each test.
    KVNavigationPolicy policy { view.get(), client, { whiteList, KVBehaviorManager::sharedManager(), KVUserDefaults::standardUserDefaults(), desktop.desktop } };
    KVSignalConnection decisions;

    PolicyView()
    {
        // The rules are set before any load, so the first navigation is already judged by them.
        whiteList.setAllowAll(false);
        whiteList.setAllowPatterns(true);
        // The pattern is the full address including the server's port. It also matches
        // "/inside-next", which begins with it, and does not match "/outside".
        whiteList.addPattern(server.url("/inside"));
        // "/inside" is left to the tests, since its page usually links to an address that is known
        // only once the server runs.
        for (const char* path : { "/outside", "/outside-frame", "/inside-next" })
            server.handle(path, [](const TestHttpRequest&) { return html("<html><body>page</body></html>"); });
        // The plus sign turns the captureless lambda into a plain function pointer, as a C
        // callback must be. The policy therefore travels as the signal's user data, and its
        // address must stay valid until the disconnect.
        decisions = KVSignalConnection(view.get(), "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) -> gboolean {
            auto* policy = static_cast<KVNavigationPolicy*>(self);
            // Responses go to a separate entry point, where a navigation whose frame was unknown
            // earlier is judged again. The returned value tells WebKit whether the decision was
            // handled; on FALSE it applies its own default.
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return policy->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            return policy->decidePolicy(decision, type);
        }), &policy);
        gtk_container_add(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
        // Large enough to contain the point that sendClick uses.
        window.set_default_size(800, 600);
        window.show_all();
    }
    ~PolicyView()
    {
        // Comes first, so that no signal raised while the view is taken down reaches the policy.
        decisions.disconnect();
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }

    void load(const std::string& path)
    {
        // Must come before the load. Without the announcement the navigation would look like one
        // of an unknown frame, which is judged only at its response, and by then "/outside" would
        // have been requested from the server.
        policy.willLoadInMainFrame(server.url(path));
        webkit_web_view_load_uri(view.get(), server.url(path).c_str());
    }
    std::string uri() const
    {
        const char* uri = webkit_web_view_get_uri(view.get());
        // WebKit returns null while the view has no address yet, and a std::string must not be
        // built from null.
        return uri ? uri : "";
    }
    bool waitLoaded(const std::string& path)
    {
        // Both conditions are needed: right after a load was requested the view may not be loading
        // yet, and during the load it can already name the new address. The 30 seconds are only an
        // upper limit.
        return testWaitUntilIterating([&] { return !webkit_web_view_is_loading(view.get()) && uri() == server.url(path); }, 30s);
    }
    void run(const std::string& script)
    {
        // Starts the script and returns at once. The length of -1 means a null-terminated string,
        // and no callback is given, so an error in the script shows only as a wait that runs out.
        webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

} // namespace

TEST(KVNavigationPolicy, ALinkOutsideTheAllowListNeverReachesTheServerAndGoesToTheBrowser)
{
    PolicyView page;
    page.server.handle("/inside", [&](const TestHttpRequest&) { return html(linkPage(page.server.url("/outside"))); });
    page.load("/inside");
    ASSERT_TRUE(page.waitLoaded("/inside"));

    // Set after the first page has loaded, so only the link's navigation is seen as coming from a
    // fresh tab.
    page.client.recentNewTab = true;
    page.run("document.getElementById('out').click()");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
    EXPECT_EQ(page.desktop.browserOpened[0].first, page.server.url("/outside"));
    // Judging at the response would have cost one request, so zero shows that the link was decided
    // before it left.
    EXPECT_EQ(page.server.requestCount("/outside"), 0u);
    // The exact list also rules out a second call. The tab is to close and the window is not.
    EXPECT_EQ(page.client.closes, (std::vector<std::pair<bool, bool>> { { true, false } }));
    EXPECT_EQ(page.uri(), page.server.url("/inside"));
}

TEST(KVNavigationPolicy, AHomePageOutsideTheAllowListIsJudgedBeforeItLoads)
{
    PolicyView page;
    // Does not wait for the page, because this load is expected to be cancelled; the wait is for
    // the browser instead.
    page.load("/outside");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
    EXPECT_EQ(page.desktop.browserOpened[0].first, page.server.url("/outside"));
    EXPECT_EQ(page.server.requestCount("/outside"), 0u);
}

TEST(KVNavigationPolicy, ALinkInsideLoadsAndCtrlClickAsksForANewView)
{
    PolicyView page;
    page.server.handle("/inside", [&](const TestHttpRequest&) { return html(linkPage(page.server.url("/outside"))); });
    page.load("/inside");
    ASSERT_TRUE(page.waitLoaded("/inside"));

    // Num Lock held as well, as on most keyboards.
    sendClick(page.view.get(), GDK_CONTROL_MASK | GDK_MOD2_MASK);
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.client.newViews.empty(); }, 30s));
    // The address lies outside the list and is still passed to the new view, while neither the
    // browser nor the server hears of it. The click is recognised before the list is asked.
    EXPECT_EQ(page.client.newViews[0], page.server.url("/outside"));
    EXPECT_TRUE(page.desktop.browserOpened.empty());
    EXPECT_EQ(page.server.requestCount("/outside"), 0u);

    // The same view must still navigate after the cancelled click. "/inside-next" is admitted
    // because it begins with the allowed address.
    page.run("location.href = '" + page.server.url("/inside-next") + "'");
    EXPECT_TRUE(page.waitLoaded("/inside-next"));
    EXPECT_TRUE(page.desktop.browserOpened.empty());
}

TEST(KVNavigationPolicy, AnEmbeddedFrameOutsideLoadsButAScriptLeavingTheSiteIsSentOut)
{
    PolicyView page;
    std::string frame = "<iframe src=\"" + page.server.url("/outside-frame") + "\"></iframe>";
    // The link is mere filler here; the frame after it is what the page is for.
    page.server.handle("/inside", [&](const TestHttpRequest&) { return html(linkPage("#", frame)); });
    page.load("/inside");
    ASSERT_TRUE(page.waitLoaded("/inside"));
    // The loaded state alone would not prove that the frame was let through, so the test waits for
    // the server to see its request.
    ASSERT_TRUE(page.server.waitForRequest("/outside-frame", 30s).has_value());
    EXPECT_TRUE(page.desktop.browserOpened.empty());

    // A script's navigation cannot be told from a frame's until its response: it is sent out then.
    page.run("location.href = '" + page.server.url("/outside") + "'");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
    EXPECT_EQ(page.desktop.browserOpened[0].first, page.server.url("/outside"));
    // The browser is told before the stopped load has wound down. Only after that does the view
    // name the page it still shows, so the address is compared once loading has ended.
    EXPECT_TRUE(testWaitUntilIterating([&] { return !webkit_web_view_is_loading(page.view.get()); }, 30s));
    EXPECT_EQ(page.uri(), page.server.url("/inside"));
}

TEST(KVNavigationPolicy, AnotherSchemeIsOfferedToItsApplicationOnlyOnOpen)
{
    PolicyView page;
    page.server.handle("/inside", [&](const TestHttpRequest&) { return html(linkPage("mailto:someone@example.com")); });
    page.load("/inside");
    ASSERT_TRUE(page.waitLoaded("/inside"));

    page.run("document.getElementById('out').click()");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.questions.empty(); }, 30s));
    EXPECT_EQ(page.desktop.questions, std::vector<std::string> { "Mail Reader" });
    // Asking must not open anything by itself. The stored continuation plays the Open button, and
    // only then may the address appear.
    EXPECT_TRUE(page.desktop.applicationOpened.empty());
    page.desktop.lastOpen();
    EXPECT_EQ(page.desktop.applicationOpened, std::vector<std::string> { "mailto:someone@example.com" });
    EXPECT_TRUE(page.desktop.browserOpened.empty());
    EXPECT_EQ(page.uri(), page.server.url("/inside"));
}

namespace {

// The user at the other end of a question: picks the button of the given title, or closes the
// question when no button has it.
struct UserDouble : KVUserQuestions {
    // Compared with the button titles, so a text that no button carries stands for closing the
    // question.
    std::string choice;
    std::vector<Question> asked;
    std::vector<GtkWidget*> askedAbout;

    // Answers before it returns. When a test sees an entry in `asked`, the main loop has already
    // run the answer too, so the outcome can be checked without another wait.
    void ask(GtkWidget* about, const Question& question, std::function<void(int answer)> onAnswer) override
    {
        asked.push_back(question);
        askedAbout.push_back(about);
        // The first matching button ends the method, so the continuation is called exactly once on
        // either path.
        for (const Button& button : question.buttons)
            if (button.title == choice)
                return onAnswer(button.answer);
        onAnswer(question.cancelAnswer);
    }
    void chooseSaveLocation(GtkWidget*, const std::string&, const std::string&, std::function<void(std::optional<std::string>)> onChosen) override
    {
        // The remaining questions do not belong to a navigation, so being asked one fails the
        // test. They still answer with nothing chosen, so the asker is not left waiting for its
        // continuation.
        ADD_FAILURE() << "a navigation asked where to save a file";
        onChosen(std::nullopt);
    }
    void askForCredentials(GtkWidget*, const std::string&, std::function<void(std::optional<Credentials>)> onAnswer) override
    {
        ADD_FAILURE() << "a navigation asked for a sign-in";
        onAnswer(std::nullopt);
    }
    void chooseFiles(GtkWidget*, bool, GtkFileFilter*, std::function<void(std::optional<std::vector<std::string>>)> onChosen) override
    {
        ADD_FAILURE() << "a navigation asked for files to open";
        onChosen(std::nullopt);
    }
    void askScriptDialog(GtkWidget*, const ScriptDialog&, std::function<void(ScriptDialogAnswer)> onAnswer) override
    {
        ADD_FAILURE() << "a navigation showed a page's dialog";
        onAnswer({});
    }
    // Bringing windows forward has no effect on what these tests check, so both requests are
    // ignored.
    void presentActiveWindow() override { }
    void bringApplicationForward() override { }
};

} // namespace

TEST(KVNavigationPolicy, TheUsersAnswerToTheQuestionForAnotherApplicationDecidesWhetherItOpens)
{
    struct Case {
        const char* choice;
        bool opens;
    };
    // "(closed)" is no button's title and ends in the question's cancelAnswer, which must have the
    // same effect as pressing Cancel.
    const Case cases[] = { { "Open", true }, { "Cancel", false }, { "(closed)", false } };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.choice);
        // A new page for each row keeps the records of one answer out of the next.
        PolicyView page;
        UserDouble user;
        user.choice = row.choice;
        // From here on the double passes questions to the application's own wording and buttons,
        // so `questions` and `lastOpen` stay unused in this test.
        page.desktop.user = &user;
        page.server.handle("/inside", [&](const TestHttpRequest&) { return html(linkPage("mailto:someone@example.com")); });
        page.load("/inside");
        ASSERT_TRUE(page.waitLoaded("/inside"));

        page.run("document.getElementById('out').click()");
        ASSERT_TRUE(testWaitUntilIterating([&] { return !user.asked.empty(); }, 30s));
        // Stops the row here unless there is exactly one question, since the checks below read the
        // first entry.
        ASSERT_EQ(user.asked.size(), 1u);
        const KVUserQuestions::Question& question = user.asked[0];
        EXPECT_EQ(user.askedAbout[0], GTK_WIDGET(page.view.get()));
        EXPECT_EQ(question.message, "Open Mail Reader?");
        EXPECT_EQ(question.informativeText, "A website wants to open this application.");
        ASSERT_EQ(question.buttons.size(), 2u);
        EXPECT_EQ(question.buttons[0].title, "Open");
        EXPECT_EQ(question.buttons[1].title, "Cancel");
        // The answers are compared with those of the buttons and not with fixed numbers, so the
        // numbering may change as long as the default stays Open and dismissal stays Cancel.
        EXPECT_EQ(question.defaultAnswer, question.buttons[0].answer);
        EXPECT_EQ(question.cancelAnswer, question.buttons[1].answer);
        EXPECT_NE(question.buttons[0].answer, question.buttons[1].answer);

        // An exact list in both directions: one address after Open, and none after Cancel or
        // closing.
        EXPECT_EQ(page.desktop.applicationOpened, row.opens ? std::vector<std::string> { "mailto:someone@example.com" } : std::vector<std::string> {});
        EXPECT_TRUE(page.desktop.browserOpened.empty());
        EXPECT_EQ(page.uri(), page.server.url("/inside"));
    }
}

namespace {

// A view whose web process runs the application's extension, on a site at 127.0.0.1 whose
// allow-list admits only the site; 127.0.0.2 is a host outside it, with a server of its own that
// records whatever reaches it.
struct GatedPage {
    TestTemporaryHome home;
    TestHttpServer site;
    // The whole 127 range is loopback on Linux, so this is a second host to the engine although it
    // is the same machine.
    TestHttpServer outside { {}, 0, "127.0.0.2" };
    DesktopDouble desktop;
    ClientDouble client;
    KVWhiteListManager whiteList { home.path() + "/whitelist.json" };
    // A context of its own keeps the extension setup and the proxy settings of one test away from
    // the views of the others.
    KVGObjectRef<WebKitWebContext> context = KVGObjectRef<WebKitWebContext>::adopt(webkit_web_context_new());
    Gtk::Window window;
    // Left empty at first, because the view may be created only after the context has been
    // prepared; the policy waits in turn for the view.
    KVGObjectRef<WebKitWebView> view;
    std::unique_ptr<KVNavigationPolicy> policy;
    KVSignalConnection decisions;

    GatedPage()
    {
        whiteList.setAllowAll(false);
        whiteList.setAllowPatterns(true);
        whiteList.addPattern(site.url("/"));
        // A web process loads its extensions when it starts, so the context has to be prepared
        // before a view exists that could start one.
        KVNavigationPolicy::prepareWebProcesses(context.get(), whiteList, KVBundle::mainBundle().webExtensionsPath());
        // The context can be given only at construction. g_object_new returns a floating reference
        // for a widget, and sinking it yields the owned reference that adopt takes over.
        view = KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr))));
        policy = std::make_unique<KVNavigationPolicy>(
            view.get(), client,
            KVNavigationPolicy::Services { whiteList, KVBehaviorManager::sharedManager(), KVUserDefaults::standardUserDefaults(), desktop.desktop });
        // Takes the policy's address, so it can be connected only after the policy exists and must
        // be disconnected before the policy goes.
        decisions = KVSignalConnection(view.get(), "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) -> gboolean {
            auto* policy = static_cast<KVNavigationPolicy*>(self);
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return policy->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            return policy->decidePolicy(decision, type);
        }), policy.get());
        gtk_container_add(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
        window.set_default_size(800, 600);
        window.show_all();
        // The outside paths answer properly, so a request that got through would succeed and be
        // recorded instead of failing for another reason.
        for (const char* path : { "/target", "/frame", "/second" })
            outside.handle(path, [](const TestHttpRequest&) { return html("<html><body>outside</body></html>"); });
        outside.handle("/image.png", [](const TestHttpRequest&) {
            // No picture data is set, since the tests look only at whether the image was
            // requested.
            TestHttpResponse response;
            response.contentType = "image/png";
            return response;
        });
        // The address of the redirect itself is inside the list, so the first request may leave
        // and only the following one has to be stopped.
        site.handle("/redirect", [this](const TestHttpRequest&) {
            TestHttpResponse response;
            response.status = 302;
            response.headers["Location"] = outside.url("/target");
            return response;
        });
        site.handle("/next", [](const TestHttpRequest&) { return html("<html><body>next</body></html>"); });
    }
    ~GatedPage()
    {
        // The order is fixed: first no more signals, then the policy that holds the view's bare
        // pointer, and then the view leaves the window.
        decisions.disconnect();
        policy.reset();
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }

    std::string uri() const
    {
        const char* uri = webkit_web_view_get_uri(view.get());
        return uri ? uri : "";
    }
    // Takes a full address and waits, unlike PolicyView's load. False means that the page did not
    // arrive in time, which the tests treat as fatal.
    bool load(const std::string& url)
    {
        policy->willLoadInMainFrame(url);
        webkit_web_view_load_uri(view.get(), url.c_str());
        return testWaitUntilIterating([&] { return !webkit_web_view_is_loading(view.get()) && uri() == url; }, 30s);
    }
    void run(const std::string& script)
    {
        webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<std::string> handedOut() const
    {
        // Drops the background flag, so a test can compare plain addresses.
        std::vector<std::string> urls;
        for (const auto& [url, background] : desktop.browserOpened)
            urls.push_back(url);
        return urls;
    }
    // Everything the page and the application had to say about the last navigation has arrived
    // once a later load in the same view has finished.
    bool settle() { return load(site.url("/next")); }
};

} // namespace

TEST(KVNavigationPolicy, APageLeavingForAnOutsideHostIsStoppedBeforeTheHostHearsOfIt)
{
    struct Case {
        const char* how;
        std::string page;
        std::string script;
    };
    // The ports are known only once the servers run, so the rows hold marks that are filled in for
    // each page. The three rows leave by a script, by a POST with a body, and by a redirect whose
    // first step is allowed.
    const Case cases[] = {
        { "script navigation", "<html><body>inside</body></html>", "location.href = '%outside%/target'" },
        { "form POST", "<html><body><form method='post' action='%outside%/target'><input name='secret' value='kept in'></form></body></html>",
          "document.forms[0].submit()" },
        { "server redirect", "<html><body>inside</body></html>", "location.href = '%site%/redirect'" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.how);
        GatedPage page;
        auto fill = [&](std::string text) {
            // The address for an empty path ends in a slash and the rows add their own, so the
            // last character is cut: "%outside%/target" becomes the host and port followed by
            // "/target" and not by "//target".
            for (auto [mark, url] : { std::pair { std::string("%outside%"), page.outside.url("") }, std::pair { std::string("%site%"), page.site.url("") } })
                for (size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, mark.size(), url.substr(0, url.size() - 1));
            return text;
        };
        // Captures the finished text by value, so the handler does not depend on the row or on
        // `fill`.
        page.site.handle("/inside", [body = fill(row.page)](const TestHttpRequest&) { return html(body); });
        ASSERT_TRUE(page.load(page.site.url("/inside")));

        page.run(fill(row.script));
        ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
        // Once the stopped load has ended, the view names the page it still shows.
        EXPECT_TRUE(testWaitUntilIterating([&] { return !webkit_web_view_is_loading(page.view.get()) && page.uri() == page.site.url("/inside"); }, 30s))
            << page.uri();
        // Checking at once could miss a late request or a second handover, so both are compared
        // only after another load has finished.
        ASSERT_TRUE(page.settle());
        // The web process and the application both judge navigations, yet the address must be
        // handed out exactly once.
        EXPECT_EQ(page.handedOut(), std::vector<std::string> { page.outside.url("/target") });
        // Checks for any request at all, so a POST that carried the form's field would be caught
        // as well. The text after the check is evaluated only on failure, when there is a first
        // request to read.
        EXPECT_TRUE(page.outside.requests().empty()) << page.outside.requests().front().method << " " << page.outside.requests().front().path;
    }
}

TEST(KVNavigationPolicy, FramesAndImagesFromAnOutsideHostStillLoad)
{
    GatedPage page;
    page.site.handle("/inside", [&](const TestHttpRequest&) {
        return html("<html><body><iframe src='" + page.outside.url("/frame") + "'></iframe><img src='" + page.outside.url("/image.png")
                    + "'></body></html>");
    });
    ASSERT_TRUE(page.load(page.site.url("/inside")));
    auto frame = page.outside.waitForRequest("/frame", 30s);
    ASSERT_TRUE(frame.has_value());
    // This header is how a frame is told from a page. For a top-level page it would read
    // "document", and the request would be refused.
    EXPECT_EQ(frame->headers["sec-fetch-dest"], "iframe");
    auto image = page.outside.waitForRequest("/image.png", 30s);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->headers["sec-fetch-dest"], "image");
    // Waits out any late handover, so that the empty list below means something.
    ASSERT_TRUE(page.settle());
    EXPECT_TRUE(page.handedOut().empty());
}

TEST(KVNavigationPolicy, TheAllowListChangedWhileThePageRunsHoldsInItsWebProcess)
{
    GatedPage page;
    page.site.handle("/inside", [](const TestHttpRequest&) { return html("<html><body>inside</body></html>"); });
    // The web process starts with a list that admits the outside host too.
    page.whiteList.addPattern(page.outside.url("/"));
    ASSERT_TRUE(page.load(page.site.url("/inside")));

    // The web process is already running with the wider list, so this change has to reach it
    // before the script's request is judged there.
    page.whiteList.removePattern(page.outside.url("/"));
    page.run("location.href = '" + page.outside.url("/target") + "'");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(page.handedOut(), std::vector<std::string> { page.outside.url("/target") });
    EXPECT_TRUE(page.outside.requests().empty());

    // Switched off, the list lets the page go anywhere, in the web process as in the application.
    page.whiteList.setAllowAll(true);
    page.run("location.href = '" + page.outside.url("/second") + "'");
    EXPECT_TRUE(testWaitUntilIterating([&] { return !webkit_web_view_is_loading(page.view.get()) && page.uri() == page.outside.url("/second"); }, 30s));
    // Exactly one request: the permitted navigation went straight through and was not started
    // twice.
    EXPECT_EQ(page.outside.requestCount("/second"), 1u);
    // Still only the first address, so the second navigation was not also sent to the browser.
    EXPECT_EQ(page.handedOut(), std::vector<std::string> { page.outside.url("/target") });
}

TEST(KVNavigationPolicy, WithoutFetchMetadataThePagesOwnAddressTellsItsTopLevelRequest)
{
    // The engine adds no Sec-Fetch-Dest to plain http of a host other than this machine. Such a host
    // is reached here through a proxy (on 127.0.0.2) that records what would have left.
    GatedPage page;
    // The same server in another role: requests for the foreign host arrive here, and their paths
    // are recorded as usual.
    TestHttpServer& proxy = page.outside;
    // The hosts that bypass the proxy, ended by a null pointer. The site must be listed, or its
    // own pages would be asked from the proxy.
    const char* const direct[] = { "127.0.0.1", nullptr };
    KVOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> proxySettings(
        webkit_network_proxy_settings_new(proxy.url("").c_str(), direct));
    // Set before the first load, so that the requests of the page go through the proxy from the
    // start.
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(page.context.get()),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxySettings.get());
    page.site.handle("/inside", [](const TestHttpRequest&) {
        // The top-level domain "test" is reserved and has no public hosts, so these requests can
        // reach a server only through the proxy.
        return html("<html><body><iframe src='http://outside.test/frame'></iframe><img src='http://outside.test/image.png'></body></html>");
    });
    ASSERT_TRUE(page.load(page.site.url("/inside")));
    auto frame = proxy.waitForRequest("/frame", 30s);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->headers["host"], "outside.test");
    // Confirms the condition this test rests on. If the header were present, the refusal below
    // would say nothing about recognising a page by its own address.
    EXPECT_EQ(frame->headers.count("sec-fetch-dest"), 0u);
    EXPECT_TRUE(proxy.waitForRequest("/image.png", 30s).has_value());

    // The frame and the image from this very host were let through, so only being the page's own
    // navigation can set this request apart.
    page.run("location.href = 'http://outside.test/target'");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(page.handedOut(), std::vector<std::string> { "http://outside.test/target" });
    // The proxy sees whatever would have left the machine, so a count of zero shows that the
    // request was stopped before it.
    EXPECT_EQ(proxy.requestCount("/target"), 0u);
}
