#pragma once

#include <cstddef>

// What the close-tab command does to the front window. A window keeps at least one tab: closing
// the last one goes for the whole window, or, when the user chose to keep the application's last
// window, hides the application instead. The tab bar and toolbar are for windows with several
// tabs, so going down to one tab also puts the toolbar away.
class KVCloseTabDecision {
public:
    enum class Action {
        removeTab,
        removeTabAndHideToolbar,
        hideApplication,
        closeWindow,
    };

    // `closeApplication`: closing the last window closes it rather than hiding the application.
    static Action decide(size_t tabCount, bool closeApplication);
};
