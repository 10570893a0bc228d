#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// What a page last told the server about itself: whether the user can see it, and how tall the
// window's page area is.
struct PageReport {
    std::string state;
    int height = 0;
};

// Every page reports when it loads, when it is shown or hidden and when its area changes size,
// with the time its load began and the report's number, since two reports in flight at once may
// reach the server in either order; its whole body is one link, so a click anywhere in the page
// area follows it.
TestHttpResponse reportingPage(const std::string& name, const std::string& link, const std::string& onclick = {})
{
    TestHttpResponse response;
    response.body = "<html><head><title>" + name + "</title><style>body{margin:0}a{display:block;height:100vh}</style><script>"
                    "let reports=0;function report(){fetch('/seen?page=" + name + "&t='+Math.round(performance.timeOrigin)+'&n='+(++reports)"
                    "+'&state='+document.visibilityState+'&h='+innerHeight)}"
                    "report();document.addEventListener('visibilitychange',report);addEventListener('resize',report);"
                    "addEventListener('mousemove',()=>fetch('/pointed?page=" + name + "'),{once:true});"
                    "</script></head><body><a href='" + link + "'" + (onclick.empty() ? "" : " onclick=\"" + onclick + "\"") + ">" + name
                    + "</a></body></html>";
    return response;
}

// How far below the window's top edge the middle of the address field lies: the menu bar, then
// the toolbar with the field (measured on the test display's theme, Adwaita).
constexpr int addressFieldRow = 53;

std::string queryValue(const std::string& query, const std::string& key)
{
    std::istringstream pairs(query);
    for (std::string pair; std::getline(pairs, pair, '&');)
        if (pair.rfind(key + "=", 0) == 0)
            return pair.substr(key.size() + 1);
    return {};
}

// A site application on a display of its own, driven by keys and clicks as a person would.
struct TabsSite {
    static constexpr const char* name = "Tabs Demo";
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestDisplay display;
    TestHttpServer server;
    std::unique_ptr<TestSiteApplication> application;
    std::unique_ptr<TestProcess> process;

    explicit TabsSite(const std::string& homePage = "a", const nlohmann::json& settings = nlohmann::json::object(),
                      const nlohmann::json& behaviour = nlohmann::json::object())
    {
        server.handle("/a", [](const TestHttpRequest&) { return reportingPage("a", "/b"); });
        server.handle("/b", [](const TestHttpRequest&) { return reportingPage("b", "/c"); });
        server.handle("/c", [](const TestHttpRequest&) { return reportingPage("c", "/a"); });
        server.handle("/opener", [](const TestHttpRequest&) { return reportingPage("opener", "#", "window.open('/b');return false"); });
        server.handle("/seen", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        server.handle("/pointed", [](const TestHttpRequest&) { return TestHttpResponse {}; });
        application = std::make_unique<TestSiteApplication>(home, name, server.url("/" + homePage));
        std::string settingsPath = application->settingsFolder() + "settings.json";
        auto stored = nlohmann::json::parse(KVAtomicFile::read(settingsPath).value_or("{}"), nullptr, false);
        stored["enableJavaScript"] = true;
        stored.update(settings);
        std::ofstream(settingsPath, std::ios::trunc) << stored.dump();
        nlohmann::json storedBehaviour { { "dontSendToPreviousPageOnDelete", false }, { "version", 1.1 } };
        storedBehaviour.update(behaviour);
        std::ofstream(application->settingsFolder() + "behavior.json", std::ios::trunc) << storedBehaviour.dump();
    }
    ~TabsSite()
    {
        if (process) {
            process->signal(SIGTERM);
            EXPECT_EQ(process->waitForExit(30s), 0) << process->output();
        }
    }

    // The report the page made last, of its latest load, whichever order the reports arrived in.
    std::optional<PageReport> lastReport(const std::string& page) const
    {
        std::optional<PageReport> last;
        std::pair<long long, int> lastOrder { -1, 0 };
        for (const auto& request : server.requests()) {
            if (request.path != "/seen" || queryValue(request.query, "page") != page)
                continue;
            const std::pair<long long, int> order { std::atoll(queryValue(request.query, "t").c_str()),
                                                    std::atoi(queryValue(request.query, "n").c_str()) };
            if (order > lastOrder) {
                lastOrder = order;
                last = PageReport { queryValue(request.query, "state"), std::atoi(queryValue(request.query, "h").c_str()) };
            }
        }
        return last;
    }
    std::string requestedPaths() const
    {
        std::string paths;
        for (const auto& request : server.requests())
            paths += request.path + "?" + request.query + "\n";
        return paths;
    }
    bool waitUntil(const std::function<bool()>& condition) { return testWaitUntil(condition, 30s); }
    bool waitForState(const std::string& page, const std::string& state)
    {
        return waitUntil([&] { auto report = lastReport(page); return report && report->state == state; });
    }

    // Starts the application and puts the pointer on its window: without a window manager the
    // keyboard follows the pointer.
    void launch(const std::string& firstPage = "a")
    {
        process = application->launch(bus, {}, &display);
        ASSERT_TRUE(waitForState(firstPage, "visible")) << process->output();
        ASSERT_TRUE(display.pointAt(960, 600));
    }
    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> arguments { "key", "--delay", "100" };
        arguments.insert(arguments.end(), names.begin(), names.end());
        return display.xdotool(arguments).has_value();
    }
    // Typed at a person's pace: on a loaded machine faster keys can arrive out of order, above all
    // through a compositor.
    bool type(const std::string& text) { return display.xdotool({ "type", "--delay", "60", text }).has_value(); }
    // Types an address into whatever has the keyboard and opens it.
    bool typeAddress(const std::string& url) { return type(url) && keys({ "Return" }); }
    // Ctrl+T, then `page` typed into the new tab. The first page goes out of sight at once (the empty
    // new tab is in front, ready for an address); typing waits for that, or on a loaded machine the
    // keys could reach the old tab.
    void openInNewTab(const std::string& page)
    {
        ASSERT_TRUE(keys({ "ctrl+t" }));
        ASSERT_TRUE(waitForState("a", "hidden")) << process->output();
        ASSERT_TRUE(typeAddress(server.url("/" + page)));
        ASSERT_TRUE(waitForState(page, "visible")) << requestedPaths() << process->output();
    }
    unsigned long browserWindow()
    {
        auto windows = display.visibleWindowsNamed(std::string("^") + name + "$");
        return windows.empty() ? 0 : windows.front();
    }
};

} // namespace

TEST(Tabs, CtrlTThenAnAddressShowsTheNewPageInTheFrontTabAndLeavesTheOldTabAlone)
{
    TabsSite site;
    site.launch();
    ASSERT_NO_FATAL_FAILURE(site.openInNewTab("b"));
    EXPECT_EQ(site.lastReport("a")->state, "hidden");
    EXPECT_EQ(site.server.requestCount("/a"), 1u) << "the address went into the old tab";

    // Closing the new tab shows the old one with its page as it was. (The closed tab's page goes
    // with its view; whether it gets to report "hidden" first is the engine's race, not ours.)
    ASSERT_TRUE(site.keys({ "ctrl+w" }));
    EXPECT_TRUE(site.waitForState("a", "visible"));
    EXPECT_EQ(site.server.requestCount("/a"), 1u);
}

// A Ctrl-click opens a page window, which becomes a selected tab when tabs are wanted instead of
// windows; a tab a page opens with window.open is selected when the user asked for new tabs to be.
TEST(Tabs, TabsThatPagesOpenComeToTheFrontWhenTheyAreSelected)
{
    TEST_NEEDS_X11(TestX11Only::clicksAtPlaces);
    struct Case {
        const char* name;
        const char* firstPage;
        nlohmann::json settings;
        nlohmann::json behaviour;
        const char* modifier;
        bool front;
    };
    const std::vector<Case> cases {
        { "a Ctrl-click", "a", nlohmann::json::object(), { { "openTabWindow", true } }, "ctrl", true },
        { "window.open with new tabs selected", "opener", { { "blockPopupWindoww", false }, { "selectNewTab", true } },
          nlohmann::json::object(), nullptr, true },
        { "window.open with new tabs left in the background", "opener", { { "blockPopupWindoww", false }, { "selectNewTab", false } },
          nlohmann::json::object(), nullptr, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TabsSite site(each.firstPage, each.settings, each.behaviour);
        site.launch(each.firstPage);
        ASSERT_TRUE(site.display.pointUntil(960, 600, [&] { return site.server.requestCount("/pointed") > 0; })) << site.process->output();
        std::vector<std::string> click { "mousemove", "960", "600" };
        if (each.modifier)
            click.insert(click.end(), { "keydown", each.modifier });
        click.insert(click.end(), { "click", "1" });
        if (each.modifier)
            click.insert(click.end(), { "keyup", each.modifier });
        ASSERT_TRUE(site.display.xdotool(click));
        ASSERT_TRUE(site.waitForState("b", each.front ? "visible" : "hidden")) << site.requestedPaths() << site.process->output();
        EXPECT_TRUE(site.waitForState(each.firstPage, each.front ? "hidden" : "visible"));
        EXPECT_EQ(site.lastReport("b")->state, each.front ? "visible" : "hidden");
        EXPECT_EQ(site.server.requestCount(std::string("/") + each.firstPage), 1u) << "the opener must keep its page";
    }
}

TEST(Tabs, TheAddressFieldEditsTheWholeAddressAgainOnAClickOrCtrlLAfterReturn)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    TabsSite site;
    site.launch();
    ASSERT_NO_FATAL_FAILURE(site.openInNewTab("b"));

    // The field kept the keyboard and shows the host. A click on it selects the whole address,
    // so what is typed replaces it.
    unsigned long window = site.browserWindow();
    ASSERT_NE(window, 0u);
    auto geometry = site.display.xdotool({ "getwindowgeometry", "--shell", std::to_string(window) });
    ASSERT_TRUE(geometry);
    std::string fields = *geometry;
    std::replace(fields.begin(), fields.end(), '\n', '&');
    int width = std::atoi(queryValue(fields, "WIDTH").c_str());
    ASSERT_GT(width, 0);
    // The address field fills the middle of the toolbar, the row below the menu bar.
    ASSERT_TRUE(site.display.xdotool({ "mousemove", "--window", std::to_string(window), std::to_string(width / 2),
                                       std::to_string(addressFieldRow), "click", "1" }));
    ASSERT_TRUE(site.typeAddress(site.server.url("/c")));
    ASSERT_TRUE(site.waitForState("c", "visible")) << site.process->output();

    // Typing straight into the idle field replaces the address too.
    ASSERT_TRUE(site.typeAddress(site.server.url("/b?typed")));
    EXPECT_TRUE(site.waitUntil([&] {
        auto requests = site.server.requests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& request) { return request.path == "/b" && request.query == "typed"; });
    })) << site.requestedPaths();

    // Ctrl+L on the same idle field does the same.
    ASSERT_TRUE(site.keys({ "ctrl+l" }));
    ASSERT_TRUE(site.typeAddress(site.server.url("/a?again")));
    EXPECT_TRUE(site.waitUntil([&] { return site.server.requestCount("/a") == 2; })) << site.process->output();
}

TEST(Tabs, CtrlLWithTheToolbarHiddenShowsItAndEditsTheAddress)
{
    TabsSite site;
    site.launch();
    int withToolbar = site.lastReport("a")->height;
    ASSERT_GT(withToolbar, 0);
    // Two tabs and back to one: the toolbar goes, as the design wants for a single tab, and the
    // page area grows by its height.
    ASSERT_TRUE(site.keys({ "ctrl+t" }));
    ASSERT_TRUE(site.waitForState("a", "hidden"));
    ASSERT_TRUE(site.keys({ "ctrl+w" }));
    int withoutToolbar = 0;
    ASSERT_TRUE(site.waitUntil([&] {
        auto report = site.lastReport("a");
        withoutToolbar = report->height;
        return report->state == "visible" && report->height > withToolbar;
    })) << withoutToolbar << " " << withToolbar;

    ASSERT_TRUE(site.keys({ "ctrl+l" }));
    // The toolbar is back (the page area is as short as at the start) and the field takes the
    // address typed next.
    EXPECT_TRUE(site.waitUntil([&] { return site.lastReport("a")->height == withToolbar; })) << site.lastReport("a")->height;
    ASSERT_TRUE(site.typeAddress(site.server.url("/c")));
    EXPECT_TRUE(site.waitForState("c", "visible")) << site.process->output();
}
