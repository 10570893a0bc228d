/*
 * Turns accelerator text into trigger text in one pass: leading `<...>` groups are matched,
 * ignoring case, against a name table and ticked off in an array of fixed order, and whatever
 * follows them is the key. The prefix is built from that array, so neither the order nor the
 * repetition of modifiers in the input matters.
 */
#include "logic/shell/KVShortcutTrigger.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace {

std::string lowered(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::optional<std::string> KVShortcutTrigger::fromAccelerator(const std::string& accelerator)
{
    // GTK takes several names for one modifier; the portal spells each one way, in a fixed order.
    static const std::array<std::pair<const char*, const char*>, 10> names { {
        { "control", "CTRL" }, { "ctrl", "CTRL" }, { "ctl", "CTRL" }, { "primary", "CTRL" },
        { "alt", "ALT" }, { "mod1", "ALT" },
        { "shift", "SHIFT" }, { "shft", "SHIFT" },
        { "super", "LOGO" }, { "mod4", "LOGO" },
    } };
    static const std::array<const char*, 4> order { "CTRL", "ALT", "SHIFT", "LOGO" };

    std::array<bool, 4> held {};
    size_t position = 0;
    while (position < accelerator.size() && accelerator[position] == '<') {
        size_t end = accelerator.find('>', position);
        if (end == std::string::npos)
            return std::nullopt;
        std::string name = lowered(accelerator.substr(position + 1, end - position - 1));
        auto known = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return name == entry.first; });
        if (known == names.end())
            return std::nullopt;
        auto slot = std::find_if(order.begin(), order.end(), [&](const char* spelled) { return std::string(spelled) == known->second; });
        // "<Shift><Ctrl><Control>a" sets slot 2 once and slot 0 twice, which gives "CTRL+SHIFT+a".
        held[slot - order.begin()] = true;
        position = end + 1;
    }
    std::string key = accelerator.substr(position);
    // "<" and ">" also catch a modifier placed after the key, as in "a<Alt>".
    if (key.empty() || key.find_first_of("<>+ ") != std::string::npos)
        return std::nullopt;

    std::string trigger;
    for (size_t index = 0; index < order.size(); ++index)
        if (held[index])
            trigger += std::string(order[index]) + "+";
    return trigger + key;
}
