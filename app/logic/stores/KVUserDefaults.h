#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The application's user-defaults domain: a handful of loose values kept in one JSON object at
// $XDG_CONFIG_HOME/<bundle identifier>/defaults.json. Every change is written through at once,
// atomically, so another process (or the next start) sees it.
//
// Each change made through this object is announced in-process as
// `KVBroadcasts::userDefaultsDidChange` with the key, so what follows a value (the global hot key)
// follows it at once.
class KVUserDefaults {
public:
    // The domain of the running application's bundle identifier.
    static KVUserDefaults& standardUserDefaults();
    static std::string pathForBundleIdentifier(const std::string& bundleIdentifier);

    explicit KVUserDefaults(std::string path);

    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    void setObjectForKey(const nlohmann::json& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // The stored value's truth (a number is true when non-zero, a string by its text); the
    // default when nothing is stored under the key.
    bool boolForKeyDefaultValue(const std::string& key, bool defaultValue) const;
    bool boolForKey(const std::string& key) const { return boolForKeyDefaultValue(key, false); }
    std::optional<std::string> stringForKey(const std::string& key) const;

    const std::string& path() const { return m_path; }

private:
    void writeLocked() const;
    void announce(const std::string& key) const;

    const std::string m_path;
    mutable std::mutex m_lock;
    nlohmann::json m_values;
};
