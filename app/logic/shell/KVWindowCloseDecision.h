#pragma once

#include <cstddef>

// What the close button of a browser window does. The application's last window is kept when the
// user chose so: the application hides and the window comes back with its tabs. A window with
// several tabs asks first when the user wants to be warned before losing them.
class KVWindowCloseDecision {
public:
    enum class Action {
        hideApplication,
        askThenClose,
        close,
    };

    // `onlyWindow`: no other browser window is open. `closeApplication`: the last window closes
    // rather than hiding the application. `confirmClosingTabs`: ask before closing several tabs.
    static Action decide(bool onlyWindow, bool closeApplication, bool confirmClosingTabs, size_t tabCount);
};
