#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestStatusNotifierWatcher.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

// A bundle whose behaviour settings say it lives in the tray: it starts with no window on screen,
// its icon registers with the desktop's watcher, and a click on the icon shows the site in a
// 400 by 400 pop-over.
TEST(Tray, ABundleStartedInTheTrayModeRegistersItsIconAndActivateShowsTheSiteInAPopOver)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestStatusNotifierWatcher watcher(bus.address());
    TestDisplay display;
    TestHttpServer server;
    server.handle("/home", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = "<html><head><title>Tray site</title></head><body>the tray's site</body></html>" };
    });
    TestSiteApplication application(home, "Tray Demo", server.url("/home"));
    std::ofstream(application.settingsFolder() + "behavior.json", std::ios::trunc)
        << nlohmann::json { { "version", 1.1 }, { "statusBarKey", true } }.dump();

    auto process = application.launch(bus, {}, &display);
    ASSERT_TRUE(testWaitUntilIterating([&] { return !watcher.items().empty(); }, 60s)) << process->output();
    // The site goes home in the pop-over before anything is shown.
    ASSERT_TRUE(testWaitUntil([&] { return server.requestCount("/home") > 0; }, 60s)) << process->output();
    EXPECT_TRUE(display.visibleWindowsNamed("Tray Demo").empty());

    auto id = watcher.itemProperty(watcher.items().front(), "Id");
    ASSERT_TRUE(id.value) << id.error;
    EXPECT_EQ(g_variant_get_string(id.value.get(), nullptr), KVBundle(application.bundlePath()).bundleIdentifier());

    auto clicked = watcher.callItem(watcher.items().front(), "Activate", g_variant_new("(ii)", 900, 10));
    EXPECT_TRUE(clicked.error.empty()) << clicked.error;
    std::vector<unsigned long> shown;
    ASSERT_TRUE(testWaitUntil([&] { return !(shown = display.visibleWindowsNamed("Tray Demo")).empty(); }, 30s)) << process->output();
    ASSERT_EQ(shown.size(), 1u);
    auto geometry = display.xdotool({ "getwindowgeometry", std::to_string(shown.front()) });
    ASSERT_TRUE(geometry);
    EXPECT_NE(geometry->find("Geometry: 400x400"), std::string::npos) << *geometry;
    // Under the click, centred on it.
    EXPECT_NE(geometry->find("Position: 700,10"), std::string::npos) << *geometry;

    // The grip sits 20 from the right edge and 6 from the top; dragged 10 to the right, the
    // pop-over grows by 20 and the size is kept.
    const int gripX = 700 + 400 - 20 + 8, gripY = 10 + 6 + 8;
    ASSERT_TRUE(display.xdotool({ "mousemove", std::to_string(gripX), std::to_string(gripY), "mousedown", "1" }));
    ASSERT_TRUE(display.xdotool({ "mousemove", std::to_string(gripX + 10), std::to_string(gripY), "mouseup", "1" }));
    const std::string behaviourPath = application.settingsFolder() + "behavior.json";
    EXPECT_TRUE(testWaitUntil([&] {
        auto stored = nlohmann::json::parse(KVAtomicFile::read(behaviourPath).value_or("null"), nullptr, false);
        return stored.is_object() && stored.value("POPOVER_W_KEY", 0) == 420 && stored.value("POPOVER_H_KEY", 0) == 400;
    }, 30s)) << KVAtomicFile::read(behaviourPath).value_or("");
    EXPECT_TRUE(testWaitUntil([&] {
        geometry = display.xdotool({ "getwindowgeometry", std::to_string(shown.front()) });
        return geometry && geometry->find("Geometry: 420x400") != std::string::npos;
    }, 30s)) << geometry.value_or("");

    process->signal(SIGTERM);
    ASSERT_EQ(process->waitForExit(30s), 0) << process->output();
}

// On a desktop without a tray the same bundle comes up in regular mode, with its window on screen
// and the setting turned off, rather than hiding a window nobody could reach again.
TEST(Tray, ABundleStartedInTheTrayModeWithoutATrayShowsItsWindowAndLeavesTheMode)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestDisplay display;
    TestHttpServer server;
    server.handle("/home", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = "<html><head><title>Tray site</title></head><body>the tray's site</body></html>" };
    });
    TestSiteApplication application(home, "Trayless Demo", server.url("/home"));
    const std::string behaviourPath = application.settingsFolder() + "behavior.json";
    std::ofstream(behaviourPath, std::ios::trunc) << nlohmann::json { { "version", 1.1 }, { "statusBarKey", true } }.dump();

    auto process = application.launch(bus, {}, &display);
    // The window, and the notice over it (titled with the application's name as every alert is).
    EXPECT_TRUE(testWaitUntil([&] { return display.visibleWindowsNamed("^Trayless Demo$").size() == 2; }, 60s)) << process->output();
    EXPECT_TRUE(testWaitUntil([&] {
        auto stored = nlohmann::json::parse(KVAtomicFile::read(behaviourPath).value_or("null"), nullptr, false);
        return stored.is_object() && stored.value("statusBarKey", true) == false;
    }, 30s));
    EXPECT_TRUE(testWaitUntil([&] { return server.requestCount("/home") > 0; }, 60s)) << process->output();
    EXPECT_TRUE(process->waitForOutput("The desktop has no tray", 30s)) << process->output();

    process->signal(SIGTERM);
    ASSERT_EQ(process->waitForExit(30s), 0) << process->output();
}
