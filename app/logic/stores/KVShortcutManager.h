#pragma once

#include "logic/stores/KVManager.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Address-bar shortcuts, "shortcuts.json": shortcut text to URL text, matched exactly.
class KVShortcutManager : public KVManager {
public:
    static KVShortcutManager& sharedManager();
    static std::string defaultPath();

    explicit KVShortcutManager(std::string path);

    // Ignored for an empty shortcut.
    void setShortCutForUrl(const std::string& shortcut, const std::string& url);
    void clearShortcuts();
    // Case-sensitive; none for an empty text or no match.
    std::optional<std::string> findUrlForShortcut(const std::string& text) const;
    // All shortcuts and their URLs, in corresponding order.
    std::vector<std::string> shortcuts() const;
    std::vector<std::string> urls() const;
    void saveJson() { save(); }
};
