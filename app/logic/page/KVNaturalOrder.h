#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The order in which rule and pattern names are listed: runs of digits compare by their numeric
// value ("rule 9" before "rule 10"), everything else by character code, so upper case comes
// before lower case. Names that differ only in leading zeros still have a fixed order, so the
// order is strict and can key a map.
class KVNaturalOrder {
public:
    // Negative, zero or positive, as a comes before, equals or follows b.
    static int compare(std::string_view a, std::string_view b);

    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

    // What the rule store keeps in this order, rules and each rule's patterns: things that know
    // their own name, keyed by it.
    template<typename Named>
    using Map = std::map<std::string, Named, KVNaturalOrder>;

    template<typename Named>
    static std::vector<std::string> names(const Map<Named>& map)
    {
        std::vector<std::string> names;
        for (const auto& [name, entry] : map)
            names.push_back(name);
        return names;
    }

    // The entry `oldName` takes `newName`, in the map and in itself, replacing any entry of that
    // name; nothing when there is no `oldName`.
    template<typename Named>
    static void rename(Map<Named>& map, const std::string& oldName, const std::string& newName)
    {
        auto found = map.find(oldName);
        if (found == map.end())
            return;
        Named entry = std::move(found->second);
        map.erase(found);
        entry.setName(newName);
        map[newName] = std::move(entry);
    }
};
