/*
 * Checks where an external URL opens for each stored choice, and what must happen beforehand. A
 * decision holds the place, whether a window has to be made first, and whether a hidden
 * application is to be shown again.
 */
#include "logic/shell/KVOpenURLDecision.h"

#include <gtest/gtest.h>

// Every stored value of the choice, with and without a window to open in, shown or hidden.
TEST(KVOpenURLDecision, TheOpenLinksInChoicePicksThePlaceAndAWindowIsMadeWhenNeeded)
{
    using Place = KVOpenURLDecision::Place;
    struct Row {
        const char* name;
        unsigned openLinksIn;
        bool hasFrontWindow;
        bool hidden;
        KVOpenURLDecision::Decision expected;
    };
    // Only choices 1 and 2 ask for a window first, and only when there is no front window; choice
    // 0 makes its own. The application comes back only if something opens. So 1 without windows
    // while hidden sets both flags, whereas 3 sets neither. Values above 3 behave like 3, tested
    // with the largest 32-bit unsigned number.
    const Row rows[] = {
        { "0: a new window", 0, true, false, { Place::newWindow, false, false } },
        { "0 without windows: the new window is made anyway, nothing first", 0, false, false, { Place::newWindow, false, false } },
        { "0 while hidden: the application comes back", 0, true, true, { Place::newWindow, false, true } },
        { "1: a new tab of the front window", 1, true, false, { Place::newTabOfFrontWindow, false, false } },
        { "1 without windows: a window is made for the tab", 1, false, false, { Place::newTabOfFrontWindow, true, false } },
        { "1 while hidden and without windows", 1, false, true, { Place::newTabOfFrontWindow, true, true } },
        { "2: the current tab", 2, true, false, { Place::currentTab, false, false } },
        { "2 without windows: a window is made for the page", 2, false, false, { Place::currentTab, true, false } },
        { "2 while hidden", 2, true, true, { Place::currentTab, false, true } },
        { "3: nothing opens", 3, true, false, { Place::nothing, false, false } },
        { "3 without windows: no window is made either", 3, false, false, { Place::nothing, false, false } },
        { "3 while hidden: the application stays hidden", 3, true, true, { Place::nothing, false, false } },
        { "a huge stored value opens nothing", 4294967295u, false, true, { Place::nothing, false, false } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVOpenURLDecision::decide(row.openLinksIn, row.hasFrontWindow, row.hidden), row.expected);
    }
}
