#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the help command leads: the README that explains the windows, tabs and keys, as a file
// URL the default browser opens. A bundle may carry it in its resources; run from the build tree,
// the source tree's copy is used.
class KVHelpPage {
public:
    static constexpr const char* fileName = "README.md";

    // The first of `folders` that holds the README, as a file URL; none when no folder does.
    static std::optional<std::string> helpURL(const std::vector<std::string>& folders,
                                              const std::function<bool(const std::string&)>& fileExists);
};
