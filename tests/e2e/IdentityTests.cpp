#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVBundle.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A site application on a display of its own, so the windows a test looks at are only its own.
struct IdentitySite {
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestHttpServer server;
    std::unique_ptr<TestSiteApplication> application;

    IdentitySite()
    {
        server.handle("/home", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = "<html><head><title>Identity Home</title></head><body>home</body></html>";
            return response;
        });
        application = std::make_unique<TestSiteApplication>(home, "Identity Demo", server.url("/home"));
    }

    std::string bundleIdentifier() const { return KVBundle(application->bundlePath()).bundleIdentifier(); }

    std::unique_ptr<TestProcess> start(const std::map<std::string, std::string>& extra) const
    {
        auto environment = application->environment(bus);
        for (const auto& [name, value] : extra)
            environment[name] = value;
        return std::make_unique<TestProcess>(std::vector<std::string> { application->executable() }, environment);
    }

    static void quit(TestProcess& process)
    {
        process.signal(SIGTERM);
        EXPECT_EQ(process.waitForExit(30s), 0) << process.output();
    }
};

// What xprop prints for one property of one window, or "" when it fails.
std::string windowProperty(const TestDisplay& display, const std::string& window, const std::string& property)
{
    TestProcess xprop({ "/usr/bin/xprop", "-display", display.name(), "-id", window, property });
    if (xprop.waitForExit(20s) != 0)
        return {};
    return xprop.output();
}

std::string firstWindowShowing(const TestDisplay& display, const std::string& title)
{
    std::string found;
    testWaitUntil(
        [&] {
            auto windows = display.visibleWindowsNamed(title);
            if (!windows.empty())
                found = std::to_string(windows.front());
            return !found.empty();
        },
        60s);
    return found;
}

} // namespace

TEST(Identity, TheWindowsClassOnX11IsTheBundleIdentifierInBothParts)
{
    IdentitySite site;
    TestDisplay display;
    auto process = site.start({ { "DISPLAY", display.name() } });
    std::string window = firstWindowShowing(display, "^Identity Demo$");
    ASSERT_FALSE(window.empty()) << process->output();

    const std::string identifier = site.bundleIdentifier();
    ASSERT_FALSE(identifier.empty());
    EXPECT_EQ(windowProperty(display, window, "WM_CLASS"), "WM_CLASS(STRING) = \"" + identifier + "\", \"" + identifier + "\"\n");
    IdentitySite::quit(*process);
}

TEST(Identity, ASecondLaunchHandsItsStartupIdToTheRunningWindowsSoTheDesktopCanEndTheLaunchFeedback)
{
    IdentitySite site;
    TestDisplay display;
    auto first = site.start({ { "DISPLAY", display.name() } });
    std::string window = firstWindowShowing(display, "^Identity Demo$");
    ASSERT_FALSE(window.empty()) << first->output();

    const std::string startupId = "sitewrap-second-launch_TIME4242";
    auto second = site.start({ { "DISPLAY", display.name() }, { "DESKTOP_STARTUP_ID", startupId } });
    ASSERT_EQ(second->waitForExit(30s), 0) << second->output();
    ASSERT_TRUE(first->waitForOutput("applicationShouldHandleReopen:hasVisibleWindows:", 30s)) << first->output();

    // The toolkit keeps the launch's id on the group leader of the application's windows, where
    // the desktop reads which launch a window answers.
    std::smatch leader;
    std::string leaderText = windowProperty(display, window, "WM_CLIENT_LEADER");
    ASSERT_TRUE(std::regex_search(leaderText, leader, std::regex("window id # (0x[0-9a-f]+)"))) << leaderText;
    std::string seen;
    EXPECT_TRUE(testWaitUntil(
        [&] {
            seen = windowProperty(display, leader[1], "_NET_STARTUP_ID");
            return seen.find('"' + startupId + '"') != std::string::npos;
        },
        30s))
        << seen;
    IdentitySite::quit(*first);
}

TEST(Identity, UnderAWaylandCompositorTheWindowsAppIdIsTheBundleIdentifier)
{
    const char* westonPath = "/usr/bin/weston";
    if (::access(westonPath, X_OK) != 0)
        GTEST_SKIP() << "weston is not installed (scripts/setup installs it); the Wayland app id cannot be watched";

    IdentitySite site;
    const std::string runtimeFolder = site.home.path() + "/runtime";
    ASSERT_EQ(::mkdir(runtimeFolder.c_str(), 0700), 0);
    const std::string socket = "sitewrap-identity-" + std::to_string(::getpid());
    TestProcess compositor({ westonPath, "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0" },
                           { { "XDG_RUNTIME_DIR", runtimeFolder } });
    ASSERT_TRUE(testWaitUntil([&] { return std::filesystem::exists(runtimeFolder + "/" + socket); }, 30s))
        << compositor.output();

    auto process = site.start({ { "XDG_RUNTIME_DIR", runtimeFolder },
                                { "WAYLAND_DISPLAY", socket },
                                { "GDK_BACKEND", "wayland" },
                                { "WAYLAND_DEBUG", "1" } });
    const std::string identifier = site.bundleIdentifier();
    EXPECT_TRUE(process->waitForOutput("set_app_id(\"" + identifier + "\")", 60s)) << process->output().substr(0, 4000);
    EXPECT_EQ(process->output().find("set_app_id(\"Sitewrap\")"), std::string::npos);
    IdentitySite::quit(*process);
}
