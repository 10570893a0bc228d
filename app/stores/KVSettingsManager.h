#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The site's own settings, "settings.json" in the settings folder. It has its own loading,
// saving and lock rather than KVManager's, because downloads read it from other threads.
class KVSettingsManager {
public:
    static KVSettingsManager& sharedManager();
    static std::string defaultPath();

    // A store on an explicit file (tests, tools); loads it at once.
    explicit KVSettingsManager(std::string path);
    ~KVSettingsManager();

    KVSettingsManager(const KVSettingsManager&) = delete;
    KVSettingsManager& operator=(const KVSettingsManager&) = delete;

    void loadSettings();
    void saveSettings();

    // The home URL: "main_url", with "https://" in front of text that does not begin with "http";
    // none when it is missing, empty or does not parse as a URL.
    std::optional<std::string> getMainUrl() const;
    void setUrl(const std::string& url);

    nlohmann::json settings() const;
    const std::string& path() const { return m_path; }

private:
    const std::string m_path;
    mutable std::mutex m_lock;
    nlohmann::json m_settings = nlohmann::json::object();
};
