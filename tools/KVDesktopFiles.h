#pragma once

#include <string>
#include <string_view>

// The texts that make a site application known to the desktop: its desktop entry and the D-Bus
// activation file of the credential service it carries.
class KVDesktopFiles {
public:
    static constexpr std::string_view serviceName = "com.Drevik.tarvohelper";

    static std::string desktopEntry(const std::string& name, const std::string& bundlePath,
                                    const std::string& bundleIdentifier);
    static std::string dbusService(const std::string& bundlePath);

    // One Exec argument, quoted by the desktop-entry rules (double quotes, '"', '`', '$' and '\'
    // backslash-escaped, '%' doubled) and then escaped as a string value.
    static std::string execArgument(std::string_view argument);
    // One Exec argument of a D-Bus service file: as it is when the bus's shell-like splitting
    // leaves it whole, else double-quoted and escaped like execArgument (without '%' doubling).
    static std::string serviceExecArgument(std::string_view argument);
    // A string value escaped for a key file line ("\\", "\n", "\t", "\r", a leading "\s").
    static std::string escapedValue(std::string_view value);
};
