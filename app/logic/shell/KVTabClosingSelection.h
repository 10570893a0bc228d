#pragma once

#include <cstddef>

// Which tab is selected when a tab closes. With "return to prior tab" the tab the user was on
// before comes back, as the order of selections remembers it. Otherwise closing the selected tab
// selects its right-hand neighbour, or the left-hand one when it was the last; closing another
// tab leaves the selection alone.
class KVTabClosingSelection {
public:
    enum class Kind {
        keepSelection,
        // The most recently selected of the remaining tabs.
        priorTab,
        // The tab at `index`, counted before the closing tab goes.
        tabAt,
    };

    struct Selection {
        Kind kind = Kind::keepSelection;
        size_t index = 0;

        bool operator==(const Selection&) const = default;
    };

    // `hasPriorTab`: a remaining tab was selected before. `tabCount` counts the closing tab, which
    // is at `closingIndex`.
    static Selection decide(bool returnToPrior, bool hasPriorTab, bool closingSelected, size_t tabCount, size_t closingIndex);
};
