/*
 * A prior tab wins even when the closing tab is not the selected one.
 */
#include "logic/shell/KVTabClosingSelection.h"

KVTabClosingSelection::Selection KVTabClosingSelection::decide(bool returnToPrior, bool hasPriorTab, bool closingSelected, size_t tabCount,
                                                               size_t closingIndex)
{
    if (returnToPrior && hasPriorTab)
        return { Kind::priorTab, 0 };
    // Of 3 tabs, closing index 2 selects 1; the count check keeps 0 - 1 from wrapping.
    if (closingSelected && tabCount > 1)
        return { Kind::tabAt, closingIndex + 1 < tabCount ? closingIndex + 1 : closingIndex - 1 };
    return {};
}
