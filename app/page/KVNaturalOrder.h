#pragma once

#include <string_view>

// The order in which rule and pattern names are listed: runs of digits compare by their numeric
// value ("rule 9" before "rule 10"), everything else by character code, so upper case comes
// before lower case. Names that differ only in leading zeros still have a fixed order, so the
// order is strict and can key a map.
class KVNaturalOrder {
public:
    // Negative, zero or positive, as a comes before, equals or follows b.
    static int compare(std::string_view a, std::string_view b);

    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
};
