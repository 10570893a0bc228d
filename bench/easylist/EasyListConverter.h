#pragma once

#include <map>
#include <string>
#include <string_view>

// Turns an Adblock Plus filter list (EasyList's syntax) into WebKit's content-blocker JSON, for the
// ad-blocking benchmark's real-list case. Blocking rules come first, then element hiding, then
// exceptions, as WebKit applies "ignore-previous-rules" only to the rules before it. A rule the
// engine's format cannot say (regular-expression filters, element-hiding exceptions, scriptlets,
// options such as csp or redirect) is counted under its reason and skipped.
class EasyListConverter {
public:
    struct Result {
        std::string json;
        size_t rules = 0; // in the engine's list: element hiding for several sites gives one per site
        size_t comments = 0;
        std::map<std::string, size_t> skipped; // reason -> lines
        size_t skippedTotal() const;
    };

    static Result convert(std::string_view list);
};
