#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "browsing/KVGObjectRef.h"
#include "browsing/KVNavigationPolicy.h"
#include "browsing/KVWhiteListManager.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;

namespace {

// Stands in for the desktop: records what would have gone to other programs.
struct DesktopDouble {
    std::vector<std::pair<std::string, bool>> browserOpened;
    std::vector<std::string> applicationOpened;
    std::vector<std::string> questions;
    std::function<void()> lastOpen;

    DesktopDouble()
    {
        KVNavigationPolicy::Desktop desktop;
        desktop.applicationNameForUrl = [](const std::string& url) -> std::optional<std::string> {
            if (url.rfind("mailto:", 0) == 0)
                return std::string("Mail Reader");
            return std::nullopt;
        };
        desktop.openInDefaultBrowser = [this](const std::string& url, bool background) { browserOpened.emplace_back(url, background); };
        desktop.openWithDefaultApplication = [this](const std::string& url) { applicationOpened.push_back(url); };
        desktop.askToOpen = [this](WebKitWebView*, const std::string& name, std::function<void()> open) {
            questions.push_back(name);
            lastOpen = std::move(open);
        };
        KVNavigationPolicy::setDesktop(std::move(desktop));
    }
    ~DesktopDouble() { KVNavigationPolicy::setDesktop(KVNavigationPolicy::systemDesktop()); }
};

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
    return "<html><head><title>Inside</title></head><body style=\"margin:0\"><a id=\"out\" href=\"" + href
        + "\" style=\"display:block;width:300px;height:200px\">link</a>" + extra + "</body></html>";
}

// Modifier keys reach the engine's navigation action only from real input, not from a page's
// synthetic events.
void sendClick(WebKitWebView* view, guint state)
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    auto send = [&](GdkEventType type, guint eventState) {
        GdkEvent* event = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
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
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    };
    send(GDK_MOTION_NOTIFY, state);
    send(GDK_BUTTON_PRESS, state);
    send(GDK_BUTTON_RELEASE, state | GDK_BUTTON1_MASK);
}

TestHttpResponse html(std::string body)
{
    TestHttpResponse response;
    response.body = std::move(body);
    return response;
}

// One engine view in a window, answered by the policy under test, against a local site whose
// allow-list admits only the paths that begin with "/inside".
struct PolicyView {
    TestTemporaryHome home;
    TestHttpServer server;
    DesktopDouble desktop;
    ClientDouble client;
    KVWhiteListManager whiteList { home.path() + "/whitelist.json" };
    Gtk::Window window;
    KVGObjectRef<WebKitWebView> view = KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new()));
    KVNavigationPolicy policy { view.get(), client, whiteList };

    PolicyView()
    {
        whiteList.setAllowAll(false);
        whiteList.setAllowPatterns(true);
        whiteList.addPattern(server.url("/inside"));
        for (const char* path : { "/outside", "/outside-frame", "/inside-next" })
            server.handle(path, [](const TestHttpRequest&) { return html("<html><body>page</body></html>"); });
        g_signal_connect(view.get(), "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) -> gboolean {
            auto* policy = static_cast<KVNavigationPolicy*>(self);
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return policy->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            return policy->decidePolicy(decision, type);
        }), &policy);
        gtk_container_add(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
        window.set_default_size(800, 600);
        window.show_all();
    }
    ~PolicyView()
    {
        g_signal_handlers_disconnect_by_data(view.get(), &policy);
        gtk_container_remove(GTK_CONTAINER(window.gobj()), GTK_WIDGET(view.get()));
    }

    void load(const std::string& path)
    {
        policy.willLoadInMainFrame(server.url(path));
        webkit_web_view_load_uri(view.get(), server.url(path).c_str());
    }
    std::string uri() const
    {
        const char* uri = webkit_web_view_get_uri(view.get());
        return uri ? uri : "";
    }
    bool waitLoaded(const std::string& path)
    {
        return testWaitUntilIterating([&] { return !webkit_web_view_is_loading(view.get()) && uri() == server.url(path); }, 30s);
    }
    void run(const std::string& script)
    {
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

    page.client.recentNewTab = true;
    page.run("document.getElementById('out').click()");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
    EXPECT_EQ(page.desktop.browserOpened[0].first, page.server.url("/outside"));
    EXPECT_EQ(page.server.requestCount("/outside"), 0u);
    EXPECT_EQ(page.client.closes, (std::vector<std::pair<bool, bool>> { { true, false } }));
    EXPECT_EQ(page.uri(), page.server.url("/inside"));
}

TEST(KVNavigationPolicy, AHomePageOutsideTheAllowListIsJudgedBeforeItLoads)
{
    PolicyView page;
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
    EXPECT_EQ(page.client.newViews[0], page.server.url("/outside"));
    EXPECT_TRUE(page.desktop.browserOpened.empty());
    EXPECT_EQ(page.server.requestCount("/outside"), 0u);

    page.run("location.href = '" + page.server.url("/inside-next") + "'");
    EXPECT_TRUE(page.waitLoaded("/inside-next"));
    EXPECT_TRUE(page.desktop.browserOpened.empty());
}

TEST(KVNavigationPolicy, AnEmbeddedFrameOutsideLoadsButAScriptLeavingTheSiteIsSentOut)
{
    PolicyView page;
    std::string frame = "<iframe src=\"" + page.server.url("/outside-frame") + "\"></iframe>";
    page.server.handle("/inside", [&](const TestHttpRequest&) { return html(linkPage("#", frame)); });
    page.load("/inside");
    ASSERT_TRUE(page.waitLoaded("/inside"));
    ASSERT_TRUE(page.server.waitForRequest("/outside-frame", 30s).has_value());
    EXPECT_TRUE(page.desktop.browserOpened.empty());

    // A script's navigation cannot be told from a frame's until its response: it is sent out then.
    page.run("location.href = '" + page.server.url("/outside") + "'");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !page.desktop.browserOpened.empty(); }, 30s));
    EXPECT_EQ(page.desktop.browserOpened[0].first, page.server.url("/outside"));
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
    EXPECT_TRUE(page.desktop.applicationOpened.empty());
    page.desktop.lastOpen();
    EXPECT_EQ(page.desktop.applicationOpened, std::vector<std::string> { "mailto:someone@example.com" });
    EXPECT_TRUE(page.desktop.browserOpened.empty());
    EXPECT_EQ(page.uri(), page.server.url("/inside"));
}
