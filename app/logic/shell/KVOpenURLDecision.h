#pragma once

// Where a URL that the desktop hands to the application opens (a link clicked in another program,
// a file given on the command line). The user's "open links in" choice picks the place; the values
// are stored as numbers, and one the preferences never write opens nothing rather than guessing.
class KVOpenURLDecision {
public:
    // The stored values of the choice.
    static constexpr unsigned inNewWindow = 0;
    static constexpr unsigned inNewTab = 1;
    static constexpr unsigned inCurrentTab = 2;

    enum class Place {
        nothing,
        // A window of its own, with the URL as its one tab.
        newWindow,
        // A new tab of the front window, which then loads the URL.
        newTabOfFrontWindow,
        // The front window's selected tab.
        currentTab,
    };

    struct Decision {
        Place place = Place::nothing;
        // No browser window is open to take the tab or the page: a fresh one is made for it first.
        bool makeWindowFirst = false;
        // The application was hidden: it comes back, so the user sees what opened.
        bool showHiddenApplication = false;

        bool operator==(const Decision&) const = default;
    };

    static Decision decide(unsigned openLinksIn, bool hasFrontWindow, bool applicationHidden);
};
