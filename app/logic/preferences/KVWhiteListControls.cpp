/*
 * Decides which allow-list controls take input and trims an edited pattern for adding.
 */
#include "logic/preferences/KVWhiteListControls.h"

KVWhiteListControls::Enabled KVWhiteListControls::enabled(bool allowAll, int modeIndex)
{
    // The default Enabled has every flag false.
    if (allowAll)
        return {};
    return { true, true, modeIndex == allowPatternsIndex };
}

std::optional<std::string> KVWhiteListControls::patternToAdd(const std::string& edited)
{
    static constexpr const char* blanks = " \t\n\r\v\f";
    auto first = edited.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::nullopt;
    auto last = edited.find_last_not_of(blanks);
    // For " a.b " first is 1 and last is 3, so three characters stay.
    return edited.substr(first, last - first + 1);
}
