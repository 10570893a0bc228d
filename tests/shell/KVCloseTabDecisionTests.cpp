/*
 * Checks the close-tab decision against a table of tab counts and settings: with two or more tabs
 * the count alone decides, and with one or none the setting chooses between hiding and closing.
 */
#include "logic/shell/KVCloseTabDecision.h"

#include <gtest/gtest.h>

TEST(KVCloseTabDecision, AWindowKeepsItsLastTabAndHidesOrClosesByTheSetting)
{
    using Action = KVCloseTabDecision::Action;
    struct Row {
        const char* name;
        size_t tabCount;
        bool closeApplication;
        Action expected;
    };
    // The rows sit on both sides of each boundary, 3 against 2 and 2 against 1, and zero tabs must
    // act like one. From three tabs down, both settings are tried at each count.
    const Row rows[] = {
        { "many tabs: one goes", 7, false, Action::removeTab },
        { "three tabs: one goes, the toolbar stays", 3, false, Action::removeTab },
        { "three tabs, closing the application on: still one tab", 3, true, Action::removeTab },
        { "two tabs: one goes and the toolbar is put away", 2, false, Action::removeTabAndHideToolbar },
        { "two tabs, closing the application on", 2, true, Action::removeTabAndHideToolbar },
        { "last tab, keep the window: the application hides", 1, false, Action::hideApplication },
        { "last tab, close the window", 1, true, Action::closeWindow },
        { "no tab, keep the window", 0, false, Action::hideApplication },
        { "no tab, close the window", 0, true, Action::closeWindow },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVCloseTabDecision::decide(row.tabCount, row.closeApplication), row.expected);
    }
}
