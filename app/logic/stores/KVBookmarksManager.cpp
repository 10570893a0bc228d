/*
 * Holds the bookmarks as one JSON object from name to URL. Changes go through withValues(), so a
 * background save never serialises a half-made one, and changed() follows once the lock is
 * released. The reads take no lock and so belong on the thread that makes the changes.
 */
#include "logic/stores/KVBookmarksManager.h"

#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonValue.h"

KVBookmarksManager& KVBookmarksManager::sharedManager()
{
    static std::unique_ptr<KVBookmarksManager> manager = create<KVBookmarksManager>(defaultPath());
    return *manager;
}

std::string KVBookmarksManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/bookmark.json";
}

KVBookmarksManager::KVBookmarksManager(std::string path)
    : KVAutosavingManager(std::move(path))
{
}

void KVBookmarksManager::addBookMarkForUrl(const std::string& name, const std::string& url)
{
    withValues([&](nlohmann::json& bookmarks) { bookmarks[name] = url; });
    changed();
}

void KVBookmarksManager::removeBookmark(const std::string& name)
{
    // erase answers how many entries went, 0 or 1, so removing an unknown name reports no change.
    if (withValues([&](nlohmann::json& bookmarks) { return bookmarks.erase(name); }))
        changed();
}

std::vector<std::string> KVBookmarksManager::bookmarks() const
{
    // The object keeps its names in byte order already.
    std::vector<std::string> names;
    // Entries whose value is not a string are left out of the list.
    for (const auto& [name, url] : values().items())
        if (url.is_string())
            names.push_back(name);
    return names;
}

std::optional<std::string> KVBookmarksManager::getUrlByName(const std::string& name) const
{
    return KVJsonValue::string(values(), name);
}
