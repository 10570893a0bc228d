#pragma once

#include "logic/stores/KVAutosavingManager.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The windows and tabs of the last run, "restore.json": one object per window under "window<n>",
// holding the tabs' URLs and the window's frame text. Every save stamps "version" 1.1. The
// application writes it at quit and again a few seconds after its windows or tabs change; it
// fills the store inside changeTogether so a background save never sees half the windows.
class KVRestoreManager : public KVAutosavingManager {
public:
    static constexpr double currentVersion = 1.1;

    static KVRestoreManager& sharedManager();
    static std::string defaultPath();
    static std::string windowKey(size_t index) { return "window" + std::to_string(index); }

    explicit KVRestoreManager(std::string path);

    void clear();
    // Each ignores an empty list or text and an empty key.
    void addUrlsForKey(const std::vector<std::string>& urls, const std::string& key);
    void setWindowFrameStringForKey(const std::string& frame, const std::string& key);
    // Asking for a key that is missing leaves an empty window object under it.
    std::optional<std::vector<std::string>> getUrlsForKey(const std::string& key);
    std::optional<std::string> windowsFrameString(const std::string& key);
    // Every window key, "version" left out, window0, window1, … in the order of their numbers.
    std::vector<std::string> windowKeys() const;

    void save() override;
    void saveInBackground() override;

protected:
    void updateToNewFormat() override;

private:
    // Every save, in the foreground or not, writes the current version.
    void stampVersion();
    nlohmann::json* windowObject(const std::string& key);
};
