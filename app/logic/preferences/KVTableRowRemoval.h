#pragma once

#include <cstddef>
#include <optional>

// Which row a preferences table selects after its selected row was removed: the one that moved
// into its place, or the new last row when it was the last; none when the table is empty.
class KVTableRowRemoval {
public:
    static std::optional<std::size_t> rowToSelect(std::size_t removedRow, std::size_t rowsLeft);
};
