/*
 * Finds unused names for new rows by counting up from the row's index, and checks renames against
 * the taken names by exact comparison.
 */
#include "logic/preferences/KVRuleRowNames.h"

#include <algorithm>

namespace {

bool isTaken(const std::string& name, const std::vector<std::string>& taken)
{
    return std::find(taken.begin(), taken.end(), name) != taken.end();
}

std::string firstFree(const std::string& prefix, const std::string& suffix, long row, const std::vector<std::string>& taken)
{
    // A negative row starts at 0. For row 2 with "Rule 2" and "Rule 3" taken, the result is "Rule
    // 4".
    for (long index = std::max(row, 0L);; ++index) {
        std::string name = prefix + std::to_string(index) + suffix;
        if (!isTaken(name, taken))
            return name;
    }
}

} // namespace

std::string KVRuleRowNames::defaultRuleName(long row, const std::vector<std::string>& taken)
{
    return firstFree("Rule ", "", row, taken);
}

std::string KVRuleRowNames::defaultPatternName(long row, const std::vector<std::string>& taken)
{
    return firstFree("*domain_", "*", row, taken);
}

bool KVRuleRowNames::acceptsRename(const std::string& current, const std::string& edited, const std::vector<std::string>& taken)
{
    if (edited.empty())
        return false;
    // Leaving the name unchanged passes even when `taken` includes it.
    return edited == current || !isTaken(edited, taken);
}
