#pragma once

// What "hide the application" does to the browser windows on a Linux desktop. Hidden windows
// leave the task list and the dock; without a tray icon to click nothing on screen brings them back,
// and a user would think the application had crashed or quit. Minimised windows stay in the task
// list and come back from there.
class KVHideDecision {
public:
    enum class Way {
        hideWindows,
        minimiseWindows,
    };

    // `trayIconShown`: a status item of the application is on screen (the menu-bar mode's).
    static Way wayToHide(bool trayIconShown);
};
