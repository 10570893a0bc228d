#pragma once

#include "logic/stores/KVAutosavingManager.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Visited pages, "history.json": page title to {"url", "date"}, one entry per title (the latest
// visit). Saved when the application quits, and a few seconds after each change (see
// KVAutosavingManager).
class KVHistoryManager : public KVAutosavingManager {
public:
    static KVHistoryManager& sharedManager();
    static std::string defaultPath();

    // A visit time as the history keeps it: "2026-12-17 19:10:08+01:00 T" in the local time
    // zone, "Z" for a zero offset.
    static std::string dateString(std::chrono::system_clock::time_point time);

    explicit KVHistoryManager(std::string path);

    // Ignored unless both the URL and the title are non-empty.
    void addUrlWithNameForDate(const std::string& url, const std::string& title, const std::string& date);
    std::optional<std::string> getUrlByName(const std::string& title) const;
    // Titles, oldest visit first (dates compared as text).
    std::vector<std::string> sortedByDateNames() const;
    // The last `count` titles of sortedByDateNames, in its order, found without sorting the whole
    // history: a menu of the latest visits stays quick with tens of thousands of entries.
    std::vector<std::string> mostRecentNames(size_t count) const;
    void clearHistory();
};
