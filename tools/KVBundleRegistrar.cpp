/*
 * Writes the files through which the session learns of an application: its settings.json, desktop
 * entry and service file. The constructor only stores strings; the write methods derive their
 * paths and texts from these and their arguments when called, and share no changing state. The
 * desktop entry and service file go through writeInto with mode 0644, while the settings are
 * merged with what is on disk.
 */
#include "KVBundleRegistrar.h"

#include "KVDesktopFiles.h"
#include "logic/passwords/KVServiceFile.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVManager.h"

#include <filesystem>
#include <glib.h>

namespace {

// Desktop entries and service files are read by other programs of the session, never secret.
constexpr mode_t publicFileMode = 0644;

KVResult<void> writeInto(const std::string& path, const std::string& contents, mode_t mode)
{
    // The parent folder has to exist before the file can be written; if it cannot be created, that
    // error is returned and the file is not attempted.
    if (auto created = KVFileManager::createFolder(std::filesystem::path(path).parent_path().string()); !created)
        return created;
    return KVAtomicFile::write(path, contents, mode);
}

} // namespace

KVBundleRegistrar::KVBundleRegistrar(std::string bundlePath, std::string bundleName, std::string bundleIdentifier,
                                     std::string uniqueID)
    : m_bundlePath(std::move(bundlePath))
    , m_bundleName(std::move(bundleName))
    , m_bundleIdentifier(std::move(bundleIdentifier))
    , m_uniqueID(std::move(uniqueID))
{
}

KVResult<void> KVBundleRegistrar::writeSettings(const std::string& url, const std::string& unreadSiteHost) const
{
    // The file name is appended without a separator, so the sandbox path has to end in '/'.
    std::string path = KVFileManager::getSettingsPathForSandbox(m_uniqueID) + "settings.json";
    nlohmann::json settings = nlohmann::json::object();
    // Reusing an id means reusing its settings: only the two keys this tool owns change.
    if (std::filesystem::exists(path)) {
        auto existing = KVAtomicFile::read(path);
        // A file that exists but cannot be read ends the call before anything is written, whereas
        // readable text without a JSON object is replaced.
        if (!existing)
            return existing.error();
        if (auto parsed = KVManager::parseObject(*existing))
            settings = std::move(*parsed);
        else
            g_message("%s held no JSON object; starting it afresh", path.c_str());
    }
    settings["main_url"] = url;
    settings["enableJavaScript"] = true;
    // An empty host leaves a "dockBadgeSocialHost" from an earlier file as it was; it does not
    // clear it.
    if (!unreadSiteHost.empty())
        settings["dockBadgeSocialHost"] = unreadSiteHost;

    auto text = KVManager::serialize(settings);
    if (!text)
        return KVError::because("cannot serialise the settings for " + path);
    return KVAtomicFile::write(path, *text);
}

std::string KVBundleRegistrar::desktopEntryPath() const
{
    return KVFileManager::applicationSupportPath() + "/applications/" + m_bundleIdentifier + ".desktop";
}

std::string KVBundleRegistrar::serviceFilePath()
{
    return KVServiceFile::path();
}

KVResult<void> KVBundleRegistrar::writeDesktopEntry() const
{
    return writeInto(desktopEntryPath(), KVDesktopFiles::desktopEntry(m_bundleName, m_bundlePath, m_bundleIdentifier),
                     publicFileMode);
}

KVResult<void> KVBundleRegistrar::writeServiceFile() const
{
    return writeInto(serviceFilePath(), KVServiceFile::contentsForHelper(m_bundlePath + "/Contents/bin/TarvoHelper"), publicFileMode);
}
