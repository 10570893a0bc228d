#include "TestRunningSite.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// A site application with three restored tabs on a display of its own, driven by real keys. What
// each key did is seen from outside: the page a reload asks the server for tells which tab is
// selected, the pages report each showing (also from the back-forward cache), the zoom store
// holds the zoom.
struct KeysSite : TestRunningSite {
    const std::vector<std::string> tabs { "/t1", "/t2", "/t3" };

    KeysSite()
    {
        // Two pages take two seconds to answer: they are loading a while after they are asked for.
        for (const char* path : { "/t1", "/t2", "/t3", "/a", "/b", "/c", "/slow", "/stopped" })
            server.handle(path, [path](const TestHttpRequest&) {
                TestHttpResponse response;
                if (path == std::string("/slow") || path == std::string("/stopped"))
                    response.delay = 2s;
                response.headers["Cache-Control"] = "no-store";
                response.body = std::string("<html><head><title>") + path + "</title><script>"
                                "addEventListener('pageshow', () => fetch('/shown' + location.pathname, { cache: 'no-store' }));"
                                "</script></head><body style='height:3000px'>" + path + "</body></html>";
                return response;
            });
        makeApplication("Keys Demo", server.url("/t1"));
        storeFile("behavior.json", { { "restoreWindowsAndTabs", true }, { "dontSendToPreviousPageOnDelete", false }, { "version", 1.1 } });
        nlohmann::json urls = nlohmann::json::array();
        for (const auto& tab : tabs)
            urls.push_back(server.url(tab));
        storeFile("restore.json", { { "version", 1.1 }, { "window0", { { "url", urls } } } });
    }

    void launch()
    {
        process = application->launch(bus, {}, &display);
        for (const auto& tab : tabs)
            ASSERT_TRUE(waitFor("/shown" + tab, 1)) << process->output();
        // On a display without a window manager the keyboard follows the pointer.
        ASSERT_TRUE(display.pointAt(960, 600));
    }

    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> arguments { "key", "--delay", "100" };
        arguments.insert(arguments.end(), names.begin(), names.end());
        return display.xdotool(arguments).has_value();
    }
    bool type(const std::string& text) { return display.xdotool({ "type", "--delay", "30", text }).has_value(); }
    bool waitFor(const std::string& path, size_t count) { return testWaitUntil([&] { return server.requestCount(path) >= count; }, 20s); }
    // What the page and the application asked the server for, in order: where a key went astray.
    std::string requestedPaths() const
    {
        std::string paths;
        for (const auto& request : server.requests())
            paths += request.path + " ";
        return paths;
    }

    // The selected tab, told by the page that F5 reloads; -1 when no tab's page came again.
    int selectedTab()
    {
        std::vector<size_t> before;
        for (const auto& tab : tabs)
            before.push_back(server.requestCount(tab));
        if (!keys({ "F5" }))
            return -1;
        int selected = -1;
        testWaitUntil([&] {
            for (size_t index = 0; index < tabs.size(); ++index)
                if (server.requestCount(tabs[index]) > before[index])
                    selected = static_cast<int>(index);
            return selected >= 0;
        }, 20s);
        return selected;
    }

    // Opens a URL of the server by the address field, reached with F6 as a user would.
    bool openByAddressField(const std::string& path)
    {
        return keys({ "F6", "ctrl+a" }) && type(server.url(path)) && keys({ "Return" });
    }

    // Gives the keyboard to the page, as a click into it does.
    bool focusPage() { return display.xdotool({ "click", "1" }).has_value(); }

    std::optional<double> zoom()
    {
        auto json = nlohmann::json::parse(KVAtomicFile::read(application->settingsFolder() + "webpagezoom.json").value_or("null"), nullptr, false);
        if (!json.is_object() || !json.contains("currentzoomvalue") || !json["currentzoomvalue"].is_number())
            return std::nullopt;
        return json["currentzoomvalue"].get<double>();
    }

    std::string lastHeader(const std::string& path, const std::string& header)
    {
        std::string value;
        for (const auto& request : server.requests())
            if (request.path == path)
                value = request.headers.count(header) ? request.headers.at(header) : "(none)";
        return value;
    }
};

} // namespace

// Each key a Linux browser user types without thinking reaches its command.
TEST(Keys, TheLinuxBrowserKeysReachTheirCommands)
{
    KeysSite site;
    site.launch();

    // The tab keys, each followed by F5, whose reload names the tab selected.
    int selected = site.selectedTab();
    ASSERT_GE(selected, 0) << "F5 reloaded no tab\n" << site.process->output();
    struct TabRow {
        const char* key;
        int step;
    };
    const TabRow tabRows[] = { { "ctrl+Tab", 1 }, { "ctrl+Page_Down", 1 }, { "ctrl+shift+Tab", -1 }, { "ctrl+Page_Up", -1 }, { "ctrl+Page_Up", -1 } };
    for (const TabRow& row : tabRows) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(site.keys({ row.key }));
        int expected = (selected + row.step + 3) % 3;
        selected = site.selectedTab();
        EXPECT_EQ(selected, expected);
    }

    // F6 takes the address field; the typed address loads in the selected tab.
    ASSERT_TRUE(site.openByAddressField("/a"));
    ASSERT_TRUE(site.waitFor("/shown/a", 1)) << "F6 did not reach the address field";
    ASSERT_TRUE(site.openByAddressField("/b"));
    ASSERT_TRUE(site.waitFor("/shown/b", 1));

    // Back and forward, from the page. (The design's Ctrl+arrows are not among them: they act only
    // where a widget leaves them unused, and the engine keeps every arrow key the page had.)
    ASSERT_TRUE(site.focusPage());
    struct HistoryRow {
        const char* key;
        const char* shown;
    };
    const HistoryRow historyRows[] = { { "alt+Left", "/shown/a" }, { "alt+Right", "/shown/b" } };
    for (const HistoryRow& row : historyRows) {
        SCOPED_TRACE(row.key);
        size_t before = site.server.requestCount(row.shown);
        ASSERT_TRUE(site.keys({ row.key }));
        EXPECT_TRUE(site.waitFor(row.shown, before + 1));
    }

    // F5 reloads as the cache allows, Ctrl+Shift+R asks past every cache.
    struct ReloadRow {
        const char* key;
        bool pastTheCache;
    };
    for (const ReloadRow& row : { ReloadRow { "F5", false }, ReloadRow { "ctrl+shift+r", true }, ReloadRow { "shift+F5", true } }) {
        SCOPED_TRACE(row.key);
        size_t before = site.server.requestCount("/b");
        ASSERT_TRUE(site.keys({ row.key }));
        ASSERT_TRUE(site.waitFor("/b", before + 1));
        EXPECT_EQ(site.lastHeader("/b", "pragma") == "no-cache", row.pastTheCache) << site.lastHeader("/b", "cache-control");
    }

    // The zoom keys; the store is written after each.
    struct ZoomRow {
        const char* key;
        int direction;
    };
    double zoom = site.zoom().value_or(1.0);
    for (const ZoomRow& row : { ZoomRow { "ctrl+equal", 1 }, ZoomRow { "ctrl+KP_Add", 1 }, ZoomRow { "ctrl+KP_Subtract", -1 } }) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(site.keys({ row.key }));
        double before = zoom;
        EXPECT_TRUE(testWaitUntil([&] { return site.zoom() && (*site.zoom() - before) * row.direction > 0.01; }, 10s));
        zoom = site.zoom().value_or(before);
    }

    // Escape, after the page has left it, stops a page that is loading. A slow page left alone
    // shows; the same page stopped by Escape never does.
    ASSERT_TRUE(site.openByAddressField("/slow"));
    ASSERT_TRUE(site.waitFor("/shown/slow", 1)) << site.requestedPaths() << site.process->output();
    ASSERT_TRUE(site.focusPage());
    ASSERT_TRUE(site.openByAddressField("/stopped"));
    ASSERT_TRUE(site.waitFor("/stopped", 1));
    ASSERT_TRUE(site.focusPage());
    ASSERT_TRUE(site.keys({ "Escape" }));
    EXPECT_FALSE(testWaitUntil([&] { return site.server.requestCount("/shown/stopped") > 0; }, 6s)) << "Escape did not stop the load";

    // With one tab the toolbar is hidden; F6 shows it and the field takes the address.
    ASSERT_TRUE(site.keys({ "ctrl+w", "ctrl+w" }));
    ASSERT_TRUE(site.openByAddressField("/c"));
    EXPECT_TRUE(site.waitFor("/shown/c", 1)) << "F6 with the toolbar hidden did not reach the address field";
}
