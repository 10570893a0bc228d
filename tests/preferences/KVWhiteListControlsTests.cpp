/*
 * Checks, with tables of inputs and results, the rules the white list pane follows for enabling
 * controls, for cleaning typed patterns and for choosing a row after a removal. The functions take
 * plain values, so no window or store is needed here.
 */
#include "logic/preferences/KVTableRowRemoval.h"
#include "logic/preferences/KVWhiteListControls.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

TEST(KVWhiteListControls, PatternControlsTakeInputOnlyInPatternModeAndSubdomainsOnlyForAnAllowList)
{
    using Enabled = KVWhiteListControls::Enabled;
    struct Row {
        bool allowAll;
        int modeIndex;
        Enabled enabled;
    };
    // Allowing everything turns the three controls off whatever the mode. Otherwise the mode
    // decides the third flag, subdomains: on for index 0, off for index 1.
    const Row rows[] = {
        { true, 0, { false, false, false } },
        { true, 1, { false, false, false } },
        { false, 0, { true, true, true } },
        { false, 1, { true, true, false } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "allowAll " << row.allowAll << ", mode " << row.modeIndex);
        EXPECT_EQ(KVWhiteListControls::enabled(row.allowAll, row.modeIndex), row.enabled);
    }
}

TEST(KVWhiteListControls, AnEditedRowAddsItsTrimmedTextUnlessNothingIsLeft)
{
    struct Row {
        std::string edited;
        std::optional<std::string> added;
    };
    // Trimming touches the ends alone, so the space inside "a b" stays, and text made of blanks
    // counts as nothing to add.
    const Row rows[] = {
        { "", std::nullopt },
        { "   ", std::nullopt },
        { " \t\n", std::nullopt },
        { "example.com", "example.com" },
        { "  example.com\t", "example.com" },
        { "a b", "a b" },
        { "*", "*" },
        { "\"quoted\"", "\"quoted\"" },
        { std::string(10000, 'p'), std::string(10000, 'p') },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.edited.substr(0, 40));
        EXPECT_EQ(KVWhiteListControls::patternToAdd(row.edited), row.added);
    }
}

TEST(KVTableRowRemoval, SelectsTheRowThatTookTheRemovedPlaceOrTheNewLast)
{
    struct Row {
        std::size_t removed;
        std::size_t left;
        std::optional<std::size_t> selected;
    };
    // The second number counts the rows after the removal. Removing index 1 with 2 left selects 1,
    // the row that moved up; removing index 2 with 2 left selects 1, the new last. An index far
    // past the end, 5 with 3 left, also falls back to the last, 2.
    const Row rows[] = {
        { 0, 0, std::nullopt },
        { 0, 2, 0 },
        { 1, 2, 1 },
        { 2, 2, 1 },
        { 5, 3, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "removed " << row.removed << " of " << row.left + 1);
        EXPECT_EQ(KVTableRowRemoval::rowToSelect(row.removed, row.left), row.selected);
    }
}
