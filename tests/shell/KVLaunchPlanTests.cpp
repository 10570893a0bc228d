/*
 * Checks the start-up decision as a pure function: four switches go in and one Plan comes out,
 * compared as a whole. No window is opened and no setting is read.
 */
#include "logic/shell/KVLaunchPlan.h"

#include <gtest/gtest.h>

TEST(KVLaunchPlan, StartUpRestoresTheStoredWindowsAsWindowsOrTabsUnlessInTheMenuBarOrRestoringIsOff)
{
    using First = KVLaunchPlan::FirstWindow;
    using Further = KVLaunchPlan::FurtherKeys;
    // The four flags stand in the order in which decide() takes them.
    struct Row {
        const char* name;
        bool statusBarMode;
        bool enterprise;
        bool restore;
        bool tabsInsteadOfWindows;
        KVLaunchPlan::Plan expected;
    };
    // The first two values of each plan repeat the status bar and enterprise inputs. Status bar
    // mode overrides the restore settings: even with restoring and tabs both on, the plan goes
    // home and ignores further keys. Otherwise restore decides about the further keys, and
    // enterprise changes only the first window, from restoreFirstKey to goHome.
    const Row rows[] = {
        { "restoring off: home, nothing further", false, false, false, false, { false, false, First::goHome, Further::ignore } },
        { "restoring off, tabs preferred: still nothing further", false, false, false, true, { false, false, First::goHome, Further::ignore } },
        { "restoring on: the first key, then windows", false, false, true, false, { false, false, First::restoreFirstKey, Further::asWindows } },
        { "restoring on, tabs preferred: further keys as tabs", false, false, true, true,
          { false, false, First::restoreFirstKey, Further::asTabsOfFrontWindow } },
        { "enterprise restoring: home, but further windows still come back", false, true, true, false,
          { false, true, First::goHome, Further::asWindows } },
        { "enterprise restoring with tabs", false, true, true, true, { false, true, First::goHome, Further::asTabsOfFrontWindow } },
        { "enterprise, restoring off: the profile's looks, home", false, true, false, false, { false, true, First::goHome, Further::ignore } },
        { "menu bar: nothing restored", true, false, true, true, { true, false, First::goHome, Further::ignore } },
        { "menu bar in an enterprise build", true, true, true, false, { true, true, First::goHome, Further::ignore } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVLaunchPlan::decide(row.statusBarMode, row.enterprise, row.restore, row.tabsInsteadOfWindows), row.expected);
    }
}
