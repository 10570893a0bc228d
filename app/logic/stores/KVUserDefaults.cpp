/*
 * Holds one JSON object in memory, loaded once at construction, and writes it whole to its file
 * after a change. Readers and writers share it under one mutex, and the typed getters go through
 * objectForKey and so through the same lock. A change runs in a fixed order: update and write
 * under the lock, then post the notification with the lock released.
 */
#include "logic/stores/KVUserDefaults.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVManager.h"

#include <filesystem>
#include <glib.h>

KVUserDefaults& KVUserDefaults::standardUserDefaults()
{
    static KVUserDefaults defaults(pathForBundleIdentifier(KVBundle::mainBundle().bundleIdentifier()));
    return defaults;
}

std::string KVUserDefaults::pathForBundleIdentifier(const std::string& bundleIdentifier)
{
    return KVFileManager::configPath() + "/" + bundleIdentifier + "/defaults.json";
}

KVUserDefaults::KVUserDefaults(std::string path)
    : m_path(std::move(path))
{
    m_values = KVManager::loadObjectFile(m_path).value_or(nlohmann::json::object());
}

std::optional<nlohmann::json> KVUserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard guard(m_lock);
    auto found = m_values.find(key);
    // A stored JSON null counts as absent, so callers get their default for it.
    if (found == m_values.end() || found->is_null())
        return std::nullopt;
    return *found;
}

void KVUserDefaults::setObjectForKey(const nlohmann::json& value, const std::string& key)
{
    {
        std::lock_guard guard(m_lock);
        m_values[key] = value;
        writeLocked();
    }
    // The mutex is not recursive: an observer that read a value back during the post would
    // deadlock if the lock were still held here.
    announce(key);
}

void KVUserDefaults::removeObjectForKey(const std::string& key)
{
    {
        std::lock_guard guard(m_lock);
        // Removing an absent key changes nothing, so it neither rewrites the file nor notifies
        // anyone.
        if (m_values.erase(key) == 0)
            return;
        writeLocked();
    }
    announce(key);
}

void KVUserDefaults::announce(const std::string& key) const
{
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::userDefaultsDidChange, { this, key });
}

bool KVUserDefaults::boolForKeyDefaultValue(const std::string& key, bool defaultValue) const
{
    auto value = objectForKey(key);
    if (!value)
        return defaultValue;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        // Values typed by hand into the file: "YES", "true" and numbers read as they would elsewhere.
        const auto& text = value->get_ref<const std::string&>();
        // g_ascii_strtod reads a leading number and gives 0 when there is none: "0.5" and "2x" are
        // true, while "0", "no" and an empty text are false.
        return g_ascii_strcasecmp(text.c_str(), "yes") == 0 || g_ascii_strcasecmp(text.c_str(), "true") == 0
            || g_ascii_strtod(text.c_str(), nullptr) != 0;
    }
    // A stored array or object reads as false even when defaultValue is true, since the default
    // stands in only for an absent value.
    return false;
}

std::optional<std::string> KVUserDefaults::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// The caller must already hold m_lock, because m_values is read here without taking it.
void KVUserDefaults::writeLocked() const
{
    if (auto created = KVFileManager::createFolder(std::filesystem::path(m_path).parent_path().string()); !created) {
        g_warning("%s", created.error().description.c_str());
        return;
    }
    KVManager::writeObjectFile(m_path, m_values);
}
