#include "TestRunningSite.h"
#include "TestProcess.h"
#include "TestWait.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace std::chrono_literals;

namespace {

// Every pixel of the page says where it is: red counts the points from the left, blue from the
// top (0 to 255 over the first 256 points). The page reports its load and where a click lands in
// it, which tells where the page lies in the window.
const char* const gradientPage =
    "<html><head><script>"
    "addEventListener('load', () => fetch('/loaded'));"
    "addEventListener('click', (e) => fetch('/clicked?x=' + e.clientX + '&y=' + e.clientY));"
    "</script></head><body style='margin:0;height:2000px;"
    "background:linear-gradient(to right, rgb(0,0,0), rgb(255,0,0)) 0 0/256px 100% no-repeat,"
    "linear-gradient(to bottom, rgb(0,0,0), rgb(0,0,255)) 0 0/100% 256px no-repeat;"
    "background-blend-mode:screen'></body></html>";

// The icon a window gives the desktop: the first image of its _NET_WM_ICON, as ARGB words.
struct DesktopIcon {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const DesktopIcon&) const = default;
};

struct DockSite : TestRunningSite {
    static constexpr const char* name = "Dock Demo";
    unsigned long window = 0;
    // The display's pixels per point: the pointer moves in pixels, the page counts in points.
    int scale = 1;

    explicit DockSite(int scale)
        : scale(scale)
    {
        for (const char* path : { "/loaded", "/clicked" })
            server.handle(path, [](const TestHttpRequest&) { return TestHttpResponse {}; });
        server.handle("/gradient", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = gradientPage;
            return response;
        });
        makeApplication(name, server.url("/gradient"));
        storeSiteSettings({ { "enableJavaScript", true } });
        // A window that fits the display at either scale: the pointer cannot reach past the screen.
        storeFile("behavior.json", { { "restoreWindowsAndTabs", true }, { "dontSendToPreviousPageOnDelete", false }, { "version", 1.1 } });
        storeFile("restore.json", { { "version", 1.1 },
                                    { "window0", { { "url", { server.url("/gradient") } }, { "windowFrame", "{{0, 0}, {800, 500}}" } } } });
    }

    void launch()
    {
        auto environment = application->environment(bus);
        environment["DISPLAY"] = display.name();
        environment["GDK_SCALE"] = std::to_string(scale);
        process = std::make_unique<TestProcess>(std::vector<std::string> { application->executable() }, environment);
        ASSERT_TRUE(testWaitUntil([&] { return server.requestCount("/loaded") >= 1; }, 60s)) << process->output();
        auto windows = display.visibleWindowsNamed(std::string("^") + name + "$");
        ASSERT_FALSE(windows.empty());
        window = windows.front();
    }

    bool pointer(std::vector<std::string> arguments)
    {
        return display.xdotool(std::move(arguments)).has_value();
    }
    // A point of the window, in its points, as the pointer's pixels.
    std::string at(int points) { return std::to_string(points * scale); }

    // Where the page's top left corner lies in the window, in points, from where a click at a
    // known point of the window landed in the page.
    std::optional<std::pair<int, int>> pageOrigin()
    {
        // Clicked again until the page hears one: on a busy machine the window can be mapped
        // before its page takes pointer events.
        for (int attempt = 0; server.requestCount("/clicked") == 0; ++attempt) {
            if (attempt == 30 || !pointer({ "mousemove", "--window", std::to_string(window), at(600), at(400), "click", "1" }))
                return std::nullopt;
            testWaitUntil([&] { return server.requestCount("/clicked") >= 1; }, 1s);
        }
        for (const auto& request : server.requests()) {
            std::smatch match;
            static const std::regex position("x=(\\d+)&y=(\\d+)");
            if (request.path == "/clicked" && std::regex_match(request.query, match, position))
                return std::pair { 600 - std::stoi(match[1]), 400 - std::stoi(match[2]) };
        }
        return std::nullopt;
    }

    // The start/stop item is the last one of the View menu while the edit item is hidden. The
    // keyboard follows the pointer on a display without a window manager, which is over the window.
    bool chooseDockMonitorCommand()
    {
        size_t shown = display.visibleWindowsNamed("").size();
        if (!display.xdotool({ "key", "--delay", "150", "F10", "Right", "Right", "Up", "Return" }))
            return false;
        // The menu has closed again, and with it the command ran.
        return testWaitUntil([&] { return display.visibleWindowsNamed("").size() <= shown; }, 30s);
    }

    std::optional<DesktopIcon> desktopIcon()
    {
        TestProcess xprop({ "/usr/bin/xprop", "-id", std::to_string(window), "-notype", "32c", "_NET_WM_ICON" }, { { "DISPLAY", display.name() } });
        if (xprop.waitForExit(20s) != 0)
            return std::nullopt;
        std::string output = xprop.output();
        auto equals = output.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        std::vector<uint32_t> numbers;
        static const std::regex number("\\d+");
        for (auto it = std::sregex_iterator(output.begin() + equals, output.end(), number); it != std::sregex_iterator(); ++it)
            numbers.push_back(static_cast<uint32_t>(std::stoul(it->str())));
        if (numbers.size() < 2 || numbers.size() < 2 + size_t(numbers[0]) * numbers[1])
            return std::nullopt;
        DesktopIcon icon { int(numbers[0]), int(numbers[1]), {} };
        icon.pixels.assign(numbers.begin() + 2, numbers.begin() + 2 + size_t(icon.width) * icon.height);
        return icon;
    }
};

// Whether the icon is the 128-pixel disc of the page's square (x, y, side).
testing::AssertionResult showsSquare(const std::optional<DesktopIcon>& icon, double x, double y, double side)
{
    if (!icon || icon->width != 128 || icon->height != 128)
        return testing::AssertionFailure() << "no 128-pixel icon";
    if ((icon->at(1, 1) >> 24) != 0 || (icon->at(126, 126) >> 24) != 0)
        return testing::AssertionFailure() << "the corners are not cut away";
    for (int iconY : { 24, 64, 104 }) {
        for (int iconX : { 24, 64, 104 }) {
            double pageX = x + (iconX + 0.5) * side / 128;
            double pageY = y + (iconY + 0.5) * side / 128;
            uint32_t pixel = icon->at(iconX, iconY);
            int alpha = pixel >> 24, red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
            if (alpha != 255 || green > 3 || std::abs(red - pageX) > 3 || std::abs(blue - pageY) > 3)
                return testing::AssertionFailure() << "icon point " << iconX << "," << iconY << " shows page point " << red << "," << blue
                                                   << " instead of " << pageX << "," << pageY;
        }
    }
    return testing::AssertionSuccess();
}

// Starts the monitor from the menu, drags the square over the page, and stops it again.
void watchSquareAndStop(DockSite& site)
{
    ASSERT_NO_FATAL_FAILURE(site.launch());
    auto origin = site.pageOrigin();
    ASSERT_TRUE(origin) << site.process->output();
    ASSERT_GE(origin->first, 0);
    ASSERT_GT(origin->second, 0) << "the page lies under the menu bar";
    auto standard = site.desktopIcon();
    ASSERT_TRUE(standard);
    const size_t clicks = site.server.requestCount("/clicked");

    ASSERT_TRUE(site.chooseDockMonitorCommand());
    std::string window = std::to_string(site.window);
    auto overPage = [&](int x, int y) { return std::vector<std::string> { "mousemove", "--window", window, site.at(origin->first + x), site.at(origin->second + y) }; };
    auto press = overPage(100, 100), release = overPage(160, 130);
    press.insert(press.end(), { "mousedown", "1" });
    release.insert(release.end(), { "mouseup", "1" });
    ASSERT_TRUE(site.pointer(press));
    ASSERT_TRUE(site.pointer(overPage(130, 110)));
    ASSERT_TRUE(site.pointer(release));
    EXPECT_TRUE(testWaitUntil([&] { return showsSquare(site.desktopIcon(), 100, 100, 30); }, 30s))
        << showsSquare(site.desktopIcon(), 100, 100, 30).message() << site.process->output();
    EXPECT_EQ(site.server.requestCount("/clicked"), clicks) << "the overlay took the drag, not the page";

    ASSERT_TRUE(site.chooseDockMonitorCommand());
    EXPECT_TRUE(testWaitUntil([&] { return site.desktopIcon() == standard; }, 30s));
}

} // namespace

// Started from the View menu, a drag from 100,100 to 160,130 over the page selects the square
// 100,100,30,30, and the icon the window gives the desktop becomes the 128-pixel disc of that
// square of the page; the command again stops the monitor and the standard icon returns. (With
// one tab the veil and the page begin at the same place under the toolbar.)
TEST(DockMonitor, ADraggedSquareOfThePageBecomesTheIconTheDesktopShows)
{
    TEST_NEEDS_X11(TestX11Only::readsWindowProperties);
    // On a display scaled by two the engine's snapshot has two pixels a point; the square taken
    // must not move for it.
    for (int scale : { 1, 2 }) {
        SCOPED_TRACE(scale);
        DockSite site(scale);
        ASSERT_NO_FATAL_FAILURE(watchSquareAndStop(site));
    }
}
