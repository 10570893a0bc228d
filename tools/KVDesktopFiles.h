#pragma once

#include <string>
#include <string_view>

// The text that makes a site application known to the desktop: its desktop entry. (The credential
// service's activation file is KVServiceFile's, shared with the runtime that rewrites it.)
class KVDesktopFiles {
public:
    static std::string desktopEntry(const std::string& name, const std::string& bundlePath,
                                    const std::string& bundleIdentifier);

    // One Exec argument, quoted by the desktop-entry rules (double quotes, '"', '`', '$' and '\'
    // backslash-escaped, '%' doubled) and then escaped as a string value.
    static std::string execArgument(std::string_view argument);
    // A string value escaped for a key file line ("\\", "\n", "\t", "\r", a leading "\s").
    static std::string escapedValue(std::string_view value);
};
