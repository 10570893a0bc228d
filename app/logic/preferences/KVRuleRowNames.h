#pragma once

#include <string>
#include <vector>

// Names the rules and patterns tables give their rows. A new row is named after its index; when
// that name is already taken (a row was removed before it), the next free index is used, since
// filing a new rule under a taken name would replace the user's rule and its text.
class KVRuleRowNames {
public:
    // "Rule 3" for the row at index 3.
    static std::string defaultRuleName(long row, const std::vector<std::string>& taken);
    // "*domain_3*" for the row at index 3.
    static std::string defaultPatternName(long row, const std::vector<std::string>& taken);

    // Whether an edited name may replace `current`: not empty, and not the name of another row
    // (renaming onto it would drop that row's rule).
    static bool acceptsRename(const std::string& current, const std::string& edited, const std::vector<std::string>& taken);
};
