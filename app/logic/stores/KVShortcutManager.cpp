/*
 * Keeps the shortcuts in the JSON object held by the KVManager base, with the shortcut as key and
 * the URL as value. Setting and clearing edit that object, lookups read it, and saveJson hands
 * over to the base's save.
 */
#include "logic/stores/KVShortcutManager.h"

#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonValue.h"

KVShortcutManager& KVShortcutManager::sharedManager()
{
    static std::unique_ptr<KVShortcutManager> manager = create<KVShortcutManager>(defaultPath());
    return *manager;
}

std::string KVShortcutManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/shortcuts.json";
}

KVShortcutManager::KVShortcutManager(std::string path)
    : KVManager(std::move(path))
{
}

void KVShortcutManager::setShortCutForUrl(const std::string& shortcut, const std::string& url)
{
    // An existing shortcut gets the new URL, so each shortcut has one target.
    if (!shortcut.empty())
        values()[shortcut] = url;
}

void KVShortcutManager::clearShortcuts()
{
    values() = nlohmann::json::object();
}

std::optional<std::string> KVShortcutManager::findUrlForShortcut(const std::string& text) const
{
    if (text.empty())
        return std::nullopt;
    return KVJsonValue::string(values(), text);
}

std::vector<std::string> KVShortcutManager::shortcuts() const
{
    std::vector<std::string> keys;
    for (const auto& [shortcut, url] : values().items())
        keys.push_back(shortcut);
    return keys;
}

std::vector<std::string> KVShortcutManager::urls() const
{
    std::vector<std::string> targets;
    // A value that is not text gives an empty string instead of being skipped, so that entry n
    // still belongs to entry n of shortcuts().
    for (const auto& [shortcut, url] : values().items())
        targets.push_back(url.is_string() ? url.get<std::string>() : std::string());
    return targets;
}
