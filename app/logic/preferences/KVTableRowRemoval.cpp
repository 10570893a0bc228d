/*
 * Clamps the removed index to the rows left: removing row 4 with 4 left selects 3.
 */
#include "logic/preferences/KVTableRowRemoval.h"

std::optional<std::size_t> KVTableRowRemoval::rowToSelect(std::size_t removedRow, std::size_t rowsLeft)
{
    if (rowsLeft == 0)
        return std::nullopt;
    return removedRow < rowsLeft ? removedRow : rowsLeft - 1;
}
