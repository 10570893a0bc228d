/*
 * Pins what closing a window leads to: hiding the application, closing at once, or asking first. A
 * single table feeds the inputs to decide and compares the action it returns.
 */
#include "logic/shell/KVWindowCloseDecision.h"

#include <gtest/gtest.h>

TEST(KVWindowCloseDecision, TheLastWindowHidesTheApplicationAndSeveralTabsAskWhenWanted)
{
    using Action = KVWindowCloseDecision::Action;
    struct Row {
        const char* name;
        // Hiding needs onlyWindow true and closeApplication false together. It comes before the
        // tab question: the first row has three tabs and confirmation on, yet it hides.
        bool onlyWindow;
        bool closeApplication;
        bool confirmClosingTabs;
        // Outside the hiding case, asking takes confirmation on and at least two tabs: with it on,
        // 1 closes and 2 asks, while with it off even 9 closes.
        size_t tabCount;
        Action expected;
    };
    const Row rows[] = {
        { "last window kept: hides, even with tabs to confirm", true, false, true, 3, Action::hideApplication },
        { "last window kept, one tab", true, false, false, 1, Action::hideApplication },
        { "last window closing, one tab: closes", true, true, true, 1, Action::close },
        { "last window closing, two tabs, confirm on: asks", true, true, true, 2, Action::askThenClose },
        { "last window closing, two tabs, confirm off: closes", true, true, false, 2, Action::close },
        { "another window open, keep setting off: the keep rule is for the last", false, false, false, 1, Action::close },
        { "another window open, one tab, confirm on: no question", false, false, true, 1, Action::close },
        { "another window open, two tabs, confirm on: asks", false, false, true, 2, Action::askThenClose },
        { "another window open, many tabs, confirm on: asks", false, true, true, 9, Action::askThenClose },
        { "another window open, many tabs, confirm off", false, true, false, 9, Action::close },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVWindowCloseDecision::decide(row.onlyWindow, row.closeApplication, row.confirmClosingTabs, row.tabCount), row.expected);
    }
}
