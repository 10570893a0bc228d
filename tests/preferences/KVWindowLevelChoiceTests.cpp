/*
 * Checks the mapping between a stored window level and an entry index in both directions: level 3
 * is index 0, level 0 is index 1, and index 2 takes whatever else is stored or asked for.
 */
#include "logic/preferences/KVWindowLevelChoice.h"
#include "logic/shell/KVWindowLevel.h"

#include <gtest/gtest.h>

TEST(KVWindowLevelChoice, StoredLevelsSelectTheirEntryAndAnyOtherLevelTheDesktopEntry)
{
    struct Row {
        const char* name;
        unsigned level;
        int index;
    };
    const Row rows[] = {
        { "floating", 3, 0 },
        { "normal", 0, 1 },
        { "the desktop level", 0x80000019u, 2 },
        { "a level between normal and floating", 1, 2 },
        { "a level over floating", 8, 2 },
        { "the largest level", 0xffffffffu, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVWindowLevelChoice::indexForLevel(row.level), row.index);
    }
}

TEST(KVWindowLevelChoice, EachEntryStoresItsLevelAndComesBackToItself)
{
    struct Row {
        int index;
        unsigned level;
    };
    const Row rows[] = { { 0, 3 }, { 1, 0 }, { 2, 0x80000019u }, { -1, 0x80000019u }, { 7, 0x80000019u } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(KVWindowLevelChoice::levelForIndex(row.index), row.level);
    }
    // Index to level and back is lossless, but level to index is not: level 8 gives index 2, which
    // gives back 0x80000019.
    for (int index : { 0, 1, 2 })
        EXPECT_EQ(KVWindowLevelChoice::indexForLevel(KVWindowLevelChoice::levelForIndex(index)), index);
}
