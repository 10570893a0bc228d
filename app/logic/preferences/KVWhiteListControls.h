#pragma once

#include <optional>
#include <string>

// The allow-list pane's rules: which controls take input in which mode, and what an edited
// pattern row adds to the list.
class KVWhiteListControls {
public:
    // Index 0 of the mode list: the patterns list what is allowed; 1: what is blocked.
    static constexpr int allowPatternsIndex = 0;

    struct Enabled {
        // The pattern table with its add and remove buttons.
        bool patterns = false;
        bool modeList = false;
        // Widening to the main domain only makes sense for an allow-list.
        bool subdomains = false;

        bool operator==(const Enabled&) const = default;
    };

    static Enabled enabled(bool allowAll, int modeIndex);
    // The edited text trimmed of blanks at both ends; none when nothing is left. The old text of
    // an edited row is not taken out: a row edited from a to b leaves both in the list.
    static std::optional<std::string> patternToAdd(const std::string& edited);
};
