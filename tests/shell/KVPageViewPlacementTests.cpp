/*
 * Checks whether a page window turns into a real window or a tab, for all four combinations of the
 * two settings.
 */
#include "logic/shell/KVPageViewPlacement.h"

#include <gtest/gtest.h>

TEST(KVPageViewPlacement, APageWindowBecomesAWindowOrATabThatIsSelectedUnlessInTheBackground)
{
    using Place = KVPageViewPlacement::Place;
    struct Row {
        const char* name;
        bool openTabInsteadWindow;
        bool openOtherAppInBackground;
        Place expected;
    };
    // The background setting matters only once tabs are chosen. Even then it does not force a
    // background tab: it leaves the selection to the new-tab setting, while foreground opening
    // always selects the tab.
    const Row rows[] = {
        { "windows: a new window", false, false, Place::newWindow },
        { "windows, background on: still a window", false, true, Place::newWindow },
        { "tabs in the foreground: a selected tab whatever the new-tab setting", true, false, Place::selectedTab },
        { "tabs in the background: the new-tab setting decides", true, true, Place::tabAsSettingSays },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVPageViewPlacement::decide(row.openTabInsteadWindow, row.openOtherAppInBackground), row.expected);
    }
}
