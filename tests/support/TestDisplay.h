#pragma once

#include "TestProcess.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The display server the test run draws on: X11 (Xvfb) unless the run was started inside a Wayland
// compositor with GDK_BACKEND=wayland, as `scripts/test` does for its second run.
enum class TestBackend { X11, Wayland };
TestBackend testBackend();

// Why a test runs on X11 only: what it does that Wayland keeps from a client.
namespace TestX11Only {
inline constexpr const char* clicksAtPlaces = "it clicks on a part of the page, and Wayland tells no client where a window is";
inline constexpr const char* findsWindows = "it finds windows by their names, and Wayland shows no client another's windows";
inline constexpr const char* readsWindowProperties = "it reads X11 window properties";
inline constexpr const char* placesWindows = "it moves a window or reads where it is, which a Wayland compositor keeps to itself";
inline constexpr const char* givesItselfTheFocus = "it gives its window the keyboard focus itself, and a compositor moves the focus between the run's windows on its own";
inline constexpr const char* grabsKeysOnTheServer = "the hot key is grabbed on the X server; on Wayland the desktop portal binds it";
}

// Skips the running test when the run is on Wayland, naming why it needs X11.
#define TEST_NEEDS_X11(reason)                                                                                   \
    do {                                                                                                         \
        if (testBackend() == TestBackend::Wayland)                                                               \
            GTEST_SKIP() << "X11 only: " << (reason);                                                            \
    } while (0)

// A private display of the run's backend for one test, for tests that type, click or look at
// windows: on a shared display another test's window could lie under the pointer. On X11 it is an
// Xvfb; on Wayland a weston of its own drawing into a private Xvfb, whose seat xdotool drives.
class TestDisplay {
public:
    TestDisplay();
    ~TestDisplay();

    TestBackend backend() const { return m_backend; }

    // What a client needs in its environment to draw here and nowhere else.
    std::map<std::string, std::string> clientEnvironment() const;

    // The X display (":N") the application draws on; only for X11.
    const std::string& name() const;

    // Runs xdotool with `arguments` on this display: what it printed when it succeeded, none when
    // it failed or did not finish in time. On Wayland keys and clicks reach the compositor, which
    // hands them to the window it has focused or under the pointer; windows are not X windows there,
    // so nothing that names or finds a window works.
    std::optional<std::string> xdotool(std::vector<std::string> arguments) const;
    // Puts the pointer at (x, y), where the compositor's pointer is too on Wayland: weston takes the
    // X pointer's place only when the pointer enters its window, so the pointer leaves that window
    // through the row below it and comes back in at the point. False when xdotool failed.
    bool pointAt(int x, int y) const;
    // Points at (x, y), a pixel to and fro, until `arrived` says the page saw the pointer: on a busy
    // machine a window can be mapped before its page takes pointer events, and a click then would
    // be lost. False when it never did (30 s) or xdotool failed.
    bool pointUntil(int x, int y, const std::function<bool()>& arrived) const;

    // The mapped windows whose name matches the regular expression `pattern`, oldest first
    // (X hands one client rising window ids). Only for X11: Wayland keeps other clients' windows
    // from a client.
    std::vector<unsigned long> visibleWindowsNamed(const std::string& pattern) const;

    // The compositor's or server's own output, for failure messages.
    std::string serverOutput() const { return (m_compositor ? m_compositor : m_server)->output(); }

private:
    struct Result {
        std::optional<int> status;
        std::string output;
    };
    Result run(std::vector<std::string> arguments) const;
    void startXvfb(const std::string& screen = "1920x1080x24");
    void startWeston();

    TestBackend m_backend;
    std::unique_ptr<TestProcess> m_server;
    std::string m_name;
    std::unique_ptr<TestProcess> m_compositor;
    std::string m_runtimeFolder;
    std::string m_socket;
};
