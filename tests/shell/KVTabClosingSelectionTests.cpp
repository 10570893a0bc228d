/*
 * Decides which tab to select when one closes. A remembered prior tab wins if the setting asks for
 * it, even when the closing tab is not the selected one. Otherwise the selection moves only if the
 * selected tab closes and another is left.
 */
#include "logic/shell/KVTabClosingSelection.h"

#include <gtest/gtest.h>

TEST(KVTabClosingSelection, ClosingATabSelectsThePriorTabOrANeighbourOrLeavesTheSelection)
{
    using Kind = KVTabClosingSelection::Kind;
    struct Row {
        const char* name;
        bool returnToPrior;
        bool hasPriorTab;
        bool closingSelected;
        size_t tabCount;
        size_t closingIndex;
        KVTabClosingSelection::Selection expected;
    };
    // Indexes count the tabs before the removal: closing 1 of 3 selects 2, the right-hand
    // neighbour, which then moves to place 1. Only the last tab takes its left-hand neighbour.
    // Where no position is chosen, the expected index is 0.
    const Row rows[] = {
        { "selected middle tab: its right-hand neighbour", false, true, true, 3, 1, { Kind::tabAt, 2 } },
        { "selected first tab: the next one", false, true, true, 3, 0, { Kind::tabAt, 1 } },
        { "selected last tab: its left-hand neighbour", false, true, true, 3, 2, { Kind::tabAt, 1 } },
        { "selected last of two: the first", false, true, true, 2, 1, { Kind::tabAt, 0 } },
        { "the only tab: nothing to select", false, false, true, 1, 0, { Kind::keepSelection, 0 } },
        { "a tab that is not selected: the selection stays", false, true, false, 3, 0, { Kind::keepSelection, 0 } },
        { "return to prior: the tab selected before", true, true, true, 3, 1, { Kind::priorTab, 0 } },
        { "return to prior, closing the last tab: still the prior, not the neighbour", true, true, true, 3, 2, { Kind::priorTab, 0 } },
        { "return to prior, closing a tab not selected: the prior one", true, true, false, 3, 0, { Kind::priorTab, 0 } },
        { "return to prior without a remembered tab: the neighbour", true, false, true, 3, 0, { Kind::tabAt, 1 } },
        { "return to prior, the only tab", true, false, true, 1, 0, { Kind::keepSelection, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVTabClosingSelection::decide(row.returnToPrior, row.hasPriorTab, row.closingSelected, row.tabCount, row.closingIndex),
                  row.expected);
    }
}
