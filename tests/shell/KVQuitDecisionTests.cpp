/*
 * Checks when quitting first asks the user and when it goes ahead at once.
 */
#include "logic/shell/KVQuitDecision.h"

#include <gtest/gtest.h>

TEST(KVQuitDecision, QuittingAsksOnlyWhenWarnedAndSeveralWindowsWouldClose)
{
    using Answer = KVQuitDecision::Answer;
    struct Row {
        const char* name;
        bool fromSignal;
        bool warnCloseWindows;
        size_t windows;
        Answer expected;
    };
    // Asking needs all three conditions: no signal, the warning switched on and at least two
    // windows. One window with the warning on quits at once, two ask. A signal overrides both
    // other inputs, so even five windows with the warning on close without a question.
    const Row rows[] = {
        { "warning off, many windows", false, false, 5, Answer::quitNow },
        { "warning on, no window", false, true, 0, Answer::quitNow },
        { "warning on, one window", false, true, 1, Answer::quitNow },
        { "warning on, two windows (a browser window and the preferences)", false, true, 2, Answer::askFirst },
        { "warning on, many windows", false, true, 5, Answer::askFirst },
        { "a signal with the warning on and many windows: nobody to ask", true, true, 5, Answer::quitNow },
        { "a signal with the warning off", true, false, 2, Answer::quitNow },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVQuitDecision::decide(row.fromSignal, row.warnCloseWindows, row.windows), row.expected);
    }
}
