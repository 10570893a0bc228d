#pragma once

#include <optional>
#include <string>

// The parts of a URL text that the browsing rules look at, read as leniently as the engine reads
// an address (stray blanks and lone "%" signs are taken as they stand).
class KVURLParts {
public:
    // None when the text is not an absolute URL.
    static std::optional<std::string> scheme(const std::string& text);
    // None when the text is not an absolute URL or has no host; an empty host is "".
    static std::optional<std::string> host(const std::string& text);
    // The port the text names; none when it names none or is not an absolute URL.
    static std::optional<int> port(const std::string& text);
};
