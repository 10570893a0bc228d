/*
 * Works out the data, configuration and cache folders from the environment, falling back to places
 * below the home folder. Nothing is cached: each request for the settings path reads the bundle's
 * id again and makes sure the folder exists.
 */
#include "logic/stores/KVFileManager.h"

#include "logic/stores/KVBundle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The XDG rules ignore relative values of these variables.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    return KVFileManager::homePath() + "/" + fallbackBelowHome;
}

} // namespace

std::string KVFileManager::homePath()
{
    // An unset or empty HOME falls through to the user database, and "/" is the last resort.
    if (const char* home = std::getenv("HOME"); home && home[0])
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string KVFileManager::applicationSupportPath()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string KVFileManager::configPath()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string KVFileManager::cachesPathForBundleIdentifier(const std::string& bundleIdentifier)
{
    // Only forms the path; unlike the settings folder, it is not created here.
    return xdgFolder("XDG_CACHE_HOME", ".cache") + "/" + bundleIdentifier;
}

KVResult<void> KVFileManager::createFolder(const std::string& path)
{
    // A folder that already exists counts as success.
    if (g_mkdir_with_parents(path.c_str(), 0700) == 0)
        return {};
    // Saved first, because building the message may change errno.
    int cause = errno;
    return KVError::because("cannot create " + path + ": " + std::strerror(cause), cause);
}

std::string KVFileManager::getSettingsPath()
{
    return getSettingsPathForSandbox();
}

std::string KVFileManager::getSettingsPathForSandbox()
{
    return getSettingsPathForSandbox(KVBundle::mainBundle().uniqueID());
}

std::string KVFileManager::getSettingsPathForSandbox(const std::optional<std::string>& uniqueID)
{
    std::string path = applicationSupportPath() + "/Tarvo/" + uniqueID.value_or("(null)") + "/";
    // A failure is only logged, so callers get a path they may be unable to write to.
    if (auto created = createFolder(path); !created)
        g_warning("error:%s", created.error().description.c_str());
    return path;
}
