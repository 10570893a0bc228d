/*
 * Holds one JSON object of settings in memory, filled from its file on construction and written
 * back by saveSettings() and on destruction. setUrl() changes only the copy in memory, so a change
 * reaches the disk at the next save. m_lock guards that copy alone: file reading, parsing and
 * writing happen outside it, so other threads do not wait on the disk.
 */
#include "stores/KVSettingsManager.h"

#include "stores/KVAtomicFile.h"
#include "stores/KVFileManager.h"
#include "stores/KVManager.h"

#include <glib.h>

KVSettingsManager& KVSettingsManager::sharedManager()
{
    // Built on the first call, which is thread-safe for a local static, and destroyed at normal
    // exit, which saves.
    static KVSettingsManager manager(defaultPath());
    return manager;
}

std::string KVSettingsManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/settings.json";
}

KVSettingsManager::KVSettingsManager(std::string path)
    : m_path(std::move(path))
{
    loadSettings();
}

KVSettingsManager::~KVSettingsManager()
{
    saveSettings();
}

void KVSettingsManager::loadSettings()
{
    std::string error;
    auto contents = KVAtomicFile::read(m_path, &error);
    if (!contents)
        g_message("loadSettings2 %s", error.c_str());
    // An unreadable, empty or unparsable file leaves this empty object, which still replaces
    // whatever was in memory.
    nlohmann::json loaded = nlohmann::json::object();
    if (contents && !contents->empty()) {
        if (auto parsed = KVManager::parseObject(*contents))
            loaded = std::move(*parsed);
    }
    std::lock_guard guard(m_lock);
    m_settings = std::move(loaded);
}

void KVSettingsManager::saveSettings()
{
    std::optional<std::string> bytes;
    {
        std::lock_guard guard(m_lock);
        bytes = KVManager::serialize(m_settings);
    }
    // Without serialised bytes the existing file stays untouched.
    if (!bytes)
        return;
    std::string error;
    if (!KVAtomicFile::write(m_path, *bytes, KVAtomicFile::defaultMode, &error))
        g_warning("%s", error.c_str());
}

std::optional<std::string> KVSettingsManager::getMainUrl() const
{
    std::string text;
    {
        std::lock_guard guard(m_lock);
        auto found = m_settings.find("main_url");
        if (found == m_settings.end() || !found->is_string())
            return std::nullopt;
        text = found->get<std::string>();
    }
    if (text.empty())
        return std::nullopt;
    if (text.rfind("http", 0) != 0)
        text = "https://" + text;
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri)
        return std::nullopt;
    g_autofree char* normalised = g_uri_to_string(uri);
    return std::string(normalised);
}

void KVSettingsManager::setUrl(const std::string& url)
{
    std::lock_guard guard(m_lock);
    m_settings["main_url"] = url;
}

nlohmann::json KVSettingsManager::settings() const
{
    std::lock_guard guard(m_lock);
    return m_settings;
}
