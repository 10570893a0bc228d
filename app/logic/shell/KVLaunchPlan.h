#pragma once

// What start-up does with the first window and the windows the restore store kept. In menu-bar
// mode the windows stay hidden until the menu-bar pop-over takes over. Otherwise the first window
// shows the first stored window's tabs when restoring is on; an enterprise profile's window goes to
// its home page instead. Further stored windows come back as windows, or as tabs of the front
// window when the user prefers tabs.
class KVLaunchPlan {
public:
    enum class FirstWindow {
        goHome,
        restoreFirstKey,
    };

    enum class FurtherKeys {
        ignore,
        asTabsOfFrontWindow,
        asWindows,
    };

    struct Plan {
        // The first window hides at once and start-up ends after its first tab.
        bool menuBarMode = false;
        // An enterprise profile decides the windows' looks: the first window takes the profile's
        // opacity rather than the user's, and the menus offer no switch for the toolbar.
        bool profileLooks = false;
        FirstWindow firstWindow = FirstWindow::goHome;
        FurtherKeys furtherKeys = FurtherKeys::ignore;

        bool operator==(const Plan&) const = default;
    };

    static Plan decide(bool statusBarMode, bool enterprise, bool restoreWindowsAndTabs, bool openTabInsteadWindow);
};
