#pragma once

#include <string>

// A page font as the settings keep it: a family name and a size in points.
struct KVFont {
    std::string familyName;
    double pointSize = 0;

    bool operator==(const KVFont&) const = default;
};
