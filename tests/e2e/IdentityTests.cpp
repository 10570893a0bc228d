/*
 * Checks how a site application identifies itself to the desktop, under X11 and under a headless
 * Wayland compositor. IdentitySite holds the home, bus, server and application, and starts the
 * process with extra environment variables that choose the display. On X11 the tests find the
 * window by title and read its properties through xprop. On Wayland they read the application's
 * own output and its saved files instead. A compositor has to be ready before a client is started
 * on it, and settings have to be written before the start.
 */
#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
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
        // Extra entries replace those of the same name, so a test can point the application at
        // another display.
        for (const auto& [name, value] : extra)
            environment[name] = value;
        return std::make_unique<TestProcess>(std::vector<std::string> { application->executable() }, environment);
    }

    void write(const std::string& file, const nlohmann::json& contents) const
    {
        // ASSERT needs a function returning void, and a failure here leaves write but not the
        // calling test.
        ASSERT_TRUE(KVAtomicFile::write(application->settingsFolder() + file, contents.dump()));
    }
    nlohmann::json read(const std::string& file) const
    {
        // A missing file gives null and malformed text gives a discarded value; neither throws
        // while parsing.
        return nlohmann::json::parse(KVAtomicFile::read(application->settingsFolder() + file).value_or("null"), nullptr, false);
    }

    static void quit(TestProcess& process)
    {
        process.signal(SIGTERM);
        EXPECT_EQ(process.waitForExit(30s), 0) << process.output();
    }
};

// A Wayland compositor without a screen, on a socket of its own in the test's home.
class HeadlessWeston {
public:
    static constexpr const char* path = "/usr/bin/weston";
    static constexpr const char* missing = "weston is not installed (scripts/setup installs it); no Wayland compositor to run under";
    static bool installed() { return ::access(path, X_OK) == 0; }

    explicit HeadlessWeston(const TestTemporaryHome& home)
        : m_runtimeFolder(home.path() + "/runtime")
        , m_socket("sitewrap-identity-" + std::to_string(::getpid()))
    {
        ::mkdir(m_runtimeFolder.c_str(), 0700);
        // Started in the body rather than the initialiser list because the runtime folder must
        // exist first: the compositor creates its socket there.
        m_process = std::make_unique<TestProcess>(
            std::vector<std::string> { path, "--backend=headless-backend.so", "--socket=" + m_socket, "--idle-time=0" },
            std::map<std::string, std::string> { { "XDG_RUNTIME_DIR", m_runtimeFolder } });
    }

    bool ready() const
    {
        // The socket's appearance is the sign that clients can connect. Returns false if it has
        // not appeared within 30 seconds.
        return testWaitUntil([&] { return std::filesystem::exists(m_runtimeFolder + "/" + m_socket); }, 30s);
    }
    std::string output() const { return m_process->output(); }

    // What a client needs to draw here and nowhere else, plus `extra`.
    std::map<std::string, std::string> clientEnvironment(std::map<std::string, std::string> extra) const
    {
        // Assigned after the caller's entries, so these three win over anything in extra with the
        // same name.
        extra["XDG_RUNTIME_DIR"] = m_runtimeFolder;
        extra["WAYLAND_DISPLAY"] = m_socket;
        // Holds GDK to Wayland, so the application cannot fall back to an X11 display.
        extra["GDK_BACKEND"] = "wayland";
        return extra;
    }

private:
    std::string m_runtimeFolder;
    std::string m_socket;
    std::unique_ptr<TestProcess> m_process;
};

// What xprop prints for one property of one window, or "" when it fails.
std::string windowProperty(const TestDisplay& display, const std::string& window, const std::string& property)
{
    // The window may be given in decimal, as firstWindowShowing returns it, or in hex, as xprop
    // itself prints it; -id takes both.
    TestProcess xprop({ "/usr/bin/xprop", "-display", display.name(), "-id", window, property });
    if (xprop.waitForExit(20s) != 0)
        return {};
    return xprop.output();
}

std::string firstWindowShowing(const TestDisplay& display, const std::string& title)
{
    std::string found;
    // The wait's result is not needed: after a timeout found is still empty, and callers test for
    // that.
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
    TEST_NEEDS_X11(TestX11Only::readsWindowProperties);
    IdentitySite site;
    TestDisplay display;
    auto process = site.start({ { "DISPLAY", display.name() } });
    std::string window = firstWindowShowing(display, "^Identity Demo$");
    ASSERT_FALSE(window.empty()) << process->output();

    const std::string identifier = site.bundleIdentifier();
    // With an empty identifier the comparison below could pass on two empty strings.
    ASSERT_FALSE(identifier.empty());
    // WM_CLASS holds two strings, the instance and the class. For an identifier X, xprop prints
    // WM_CLASS(STRING) = "X", "X" and a newline.
    EXPECT_EQ(windowProperty(display, window, "WM_CLASS"), "WM_CLASS(STRING) = \"" + identifier + "\", \"" + identifier + "\"\n");
    IdentitySite::quit(*process);
}

TEST(Identity, ASecondLaunchHandsItsStartupIdToTheRunningWindowsSoTheDesktopCanEndTheLaunchFeedback)
{
    TEST_NEEDS_X11(TestX11Only::readsWindowProperties);
    IdentitySite site;
    TestDisplay display;
    auto first = site.start({ { "DISPLAY", display.name() } });
    std::string window = firstWindowShowing(display, "^Identity Demo$");
    ASSERT_FALSE(window.empty()) << first->output();

    const std::string startupId = "sitewrap-second-launch_TIME4242";
    auto second = site.start({ { "DISPLAY", display.name() }, { "DESKTOP_STARTUP_ID", startupId } });
    // The second process must end by itself with 0 while the first keeps running; the reopen
    // message is then awaited in the first one's output.
    ASSERT_EQ(second->waitForExit(30s), 0) << second->output();
    ASSERT_TRUE(first->waitForOutput("applicationShouldHandleReopen:hasVisibleWindows:", 30s)) << first->output();

    // The toolkit keeps the launch's id on the group leader of the application's windows, where
    // the desktop reads which launch a window answers.
    std::smatch leader;
    // The match results point into this string, so it has to outlive the use of leader[1] below.
    std::string leaderText = windowProperty(display, window, "WM_CLIENT_LEADER");
    ASSERT_TRUE(std::regex_search(leaderText, leader, std::regex("window id # (0x[0-9a-f]+)"))) << leaderText;
    std::string seen;
    // Polled, because the property may change some time after the reopen message is printed.
    EXPECT_TRUE(testWaitUntil(
        [&] {
            seen = windowProperty(display, leader[1], "_NET_STARTUP_ID");
            // Searching with the quotes demands the whole id, not a longer one that contains it.
            return seen.find('"' + startupId + '"') != std::string::npos;
        },
        30s))
        << seen;
    IdentitySite::quit(*first);
}

TEST(Identity, UnderAWaylandCompositorTheWindowsAppIdIsTheBundleIdentifier)
{
    if (!HeadlessWeston::installed())
        GTEST_SKIP() << HeadlessWeston::missing;
    IdentitySite site;
    HeadlessWeston compositor(site.home);
    ASSERT_TRUE(compositor.ready()) << compositor.output();

    // WAYLAND_DEBUG=1 makes libwayland print the protocol messages of the client, which is how the
    // test sees the set_app_id request.
    auto process = site.start(compositor.clientEnvironment({ { "WAYLAND_DEBUG", "1" } }));
    const std::string identifier = site.bundleIdentifier();
    // Protocol traces grow long, so a failure shows just the first 4000 characters.
    EXPECT_TRUE(process->waitForOutput("set_app_id(\"" + identifier + "\")", 60s)) << process->output().substr(0, 4000);
    EXPECT_EQ(process->output().find("set_app_id(\"Sitewrap\")"), std::string::npos);
    IdentitySite::quit(*process);
}

TEST(Identity, OnWaylandTheSavedFrameKeepsThePlacedOriginAndKeepAboveIsRefusedOnce)
{
    if (!HeadlessWeston::installed())
        GTEST_SKIP() << HeadlessWeston::missing;
    IdentitySite site;
    site.write("behavior.json", { { "version", 1.1 }, { "dontSendToPreviousPageOnDelete", false }, { "restoreWindowsAndTabs", true } });
    site.write("restore.json", { { "version", 1.1 },
                                 { "window0", { { "url", { site.server.url("/home") } }, { "windowFrame", "{{100, 200}, {700, 400}}" } } } });
    // Read, changed and written back, so the other settings stay as they were.
    auto settings = site.read("settings.json");
    settings["windowLevelKey"] = 3;
    site.write("settings.json", settings);
    HeadlessWeston compositor(site.home);
    ASSERT_TRUE(compositor.ready()) << compositor.output();

    auto process = site.start(compositor.clientEnvironment({}));
    ASSERT_TRUE(testWaitUntil([&] { return site.server.requestCount("/home") > 0; }, 60s)) << process->output();
    // The frame and the output are examined after the exit, when the process can no longer change
    // either.
    IdentitySite::quit(*process);

    // Wayland does not tell a client where its window is, so the origin 100, 200 can survive only
    // if the application carries over the value it was given. The size 700 by 400 must come back
    // unchanged as well.
    EXPECT_EQ(site.read("restore.json")["window0"]["windowFrame"], "{{100, 200}, {700, 400}}") << process->output();
    const std::string refusal = "the floating window level cannot be kept on Wayland";
    const std::string output = process->output();
    size_t first = output.find(refusal);
    EXPECT_NE(first, std::string::npos) << output;
    // Searches from one character past the first hit. If there was no hit, npos + 1 wraps to 0 and
    // the whole text is searched again without a match, so just the check above fails.
    EXPECT_EQ(output.find(refusal, first + 1), std::string::npos) << "said more than once: " << output;
}
