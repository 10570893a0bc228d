#pragma once

#include "logic/stores/KVAutosavingManager.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Bookmarks, "bookmark.json": name to URL, names unique. Saved when the application quits, and a
// few seconds after each change (see KVAutosavingManager).
class KVBookmarksManager : public KVAutosavingManager {
public:
    static KVBookmarksManager& sharedManager();
    static std::string defaultPath();

    explicit KVBookmarksManager(std::string path);

    // Replaces a bookmark of the same name.
    void addBookMarkForUrl(const std::string& name, const std::string& url);
    void removeBookmark(const std::string& name);
    // Every name, in plain character order (so "Zeta" comes before "alpha").
    std::vector<std::string> bookmarks() const;
    std::optional<std::string> getUrlByName(const std::string& name) const;
};
