#pragma once

#include "logic/base/KVError.h"

#include <optional>
#include <string>

// Where the application's files live, by the XDG base-directory rules.
class KVFileManager {
public:
    // The settings folder of this application, "<application support>/Tarvo/<id>/".
    static std::string getSettingsPath();
    static std::string getSettingsPathForSandbox();
    // Forms the folder for `uniqueID` (none formats as "(null)"), creates it with its missing
    // parents (mode 0700) and answers the path, trailing "/" included, even when creation failed.
    static std::string getSettingsPathForSandbox(const std::optional<std::string>& uniqueID);

    // $XDG_DATA_HOME, or ~/.local/share.
    static std::string applicationSupportPath();
    // $XDG_CONFIG_HOME, or ~/.config.
    static std::string configPath();
    // $XDG_CACHE_HOME/<bundle identifier>; the engine's disk cache lives here too.
    static std::string cachesPathForBundleIdentifier(const std::string& bundleIdentifier);
    static std::string homePath();

    // Creates `path` and its missing parents with mode 0700; a failure says why.
    static KVResult<void> createFolder(const std::string& path);
};
