/*
 * Checks which window levels keep a window above the others and which keep it below. Levels are
 * passed as unsigned numbers, so a negative one arrives as a very large value and must not be
 * taken for a high level.
 */
#include "logic/shell/KVWindowLevel.h"

#include <gtest/gtest.h>

TEST(KVWindowLevel, TheFloatingLevelAndHigherKeepTheWindowAboveTheOthers)
{
    struct Row {
        const char* name;
        unsigned level;
        bool keepsAbove;
    };
    const Row rows[] = {
        { "normal", 0, false },
        { "a level between normal and floating", 1, false },
        { "just below floating", 2, false },
        { "floating", 3, true },
        { "a higher level (a modal panel's)", 8, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVWindowLevel::keepsAbove(row.level), row.keepsAbove);
    }
}

TEST(KVWindowLevel, TheDesktopLevelKeepsTheWindowBelowAndNeverAbove)
{
    struct Row {
        const char* name;
        unsigned level;
        bool keepsAbove;
        bool keepsBelow;
    };
    // The last two values have the top bit set. A plain unsigned comparison with 3 would put them
    // above; read as signed 32-bit numbers they are negative, and 0xffffffff is -1.
    const Row rows[] = {
        { "normal", 0, false, false },
        { "floating", 3, true, false },
        { "the desktop level (negative, kept as its bit pattern)", 0x80000019u, false, true },
        { "minus one", 0xffffffffu, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVWindowLevel::keepsAbove(row.level), row.keepsAbove);
        EXPECT_EQ(KVWindowLevel::keepsBelow(row.level), row.keepsBelow);
    }
}
