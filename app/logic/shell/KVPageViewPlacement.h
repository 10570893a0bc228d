#pragma once

// Where a browsing view goes that a page asked to open in a new window (or a command-click made).
// With tabs instead of windows it becomes a tab of the window it came from; a tab the page opened
// in the foreground is selected whatever the new-tab setting says, because the user asked for a
// window to come to the front. Opened in the background, the new-tab setting decides.
class KVPageViewPlacement {
public:
    enum class Place {
        newWindow,
        // A tab, selected when the user's new-tab setting says so.
        tabAsSettingSays,
        // A tab that is selected.
        selectedTab,
    };

    static Place decide(bool openTabInsteadWindow, bool openOtherAppInBackground);
};
