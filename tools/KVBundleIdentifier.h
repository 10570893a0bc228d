#pragma once

#include <string>
#include <string_view>

// The bundle identifier of a site application made from its name. It doubles as the GApplication
// id, the desktop-entry file name and the window class, so it must obey GApplication's id rules.
class KVBundleIdentifier {
public:
    static constexpr std::string_view prefix = "com.sitewrap.";

    // "com.sitewrap." + the name with every character outside [A-Za-z0-9] (a UTF-8 sequence
    // counts as one) turned into '_', and a '_' in front when the name starts with a digit.
    static std::string forName(std::string_view name);
};
