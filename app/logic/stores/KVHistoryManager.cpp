/*
 * Stores visited pages in a JSON object keyed by title, each entry holding a URL and a date text.
 * Titles are listed by comparing those texts, so the form dateString() gives them also decides the
 * order. Changes run under the values lock and are then announced with changed(); the reads take
 * no lock and belong on the thread that makes the changes.
 */
#include "logic/stores/KVHistoryManager.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonValue.h"

#include <algorithm>
#include <glib.h>

KVHistoryManager& KVHistoryManager::sharedManager()
{
    static std::unique_ptr<KVHistoryManager> manager = create<KVHistoryManager>(defaultPath());
    return *manager;
}

std::string KVHistoryManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/history.json";
}

// Gives local time such as "2024-03-05 14:07:09+02:00 T", with "Z" in place of a zero offset. The
// year-first, zero-padded fields make text order match time order among dates of the same offset.
// A time GLib cannot represent gives an empty string.
std::string KVHistoryManager::dateString(std::chrono::system_clock::time_point time)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    KVGDateTime utc(g_date_time_new_from_unix_utc(seconds));
    KVGDateTime local(utc ? g_date_time_to_local(utc.get()) : nullptr);
    if (!local)
        return {};
    KVGChars clock(g_date_time_format(local.get(), "%Y-%m-%d %H:%M:%S"));
    GTimeSpan offset = g_date_time_get_utc_offset(local.get());
    KVGChars zone(offset == 0 ? g_strdup("Z") : g_date_time_format(local.get(), "%:z"));
    return std::string(clock.get()) + zone.get() + " T";
}

KVHistoryManager::KVHistoryManager(std::string path)
    : KVAutosavingManager(std::move(path))
{
}

void KVHistoryManager::addUrlWithNameForDate(const std::string& url, const std::string& title, const std::string& date)
{
    if (url.empty() || title.empty())
        return;
    // The inner pairs each begin with a string, so the JSON library builds an object, not an
    // array. A title already present gets its whole entry replaced, so of two pages with the same
    // title only the later remains.
    withValues([&](nlohmann::json& entries) { entries[title] = { { "url", url }, { "date", date } }; });
    changed();
}

std::optional<std::string> KVHistoryManager::getUrlByName(const std::string& title) const
{
    auto found = values().find(title);
    if (found == values().end())
        return std::nullopt;
    return KVJsonValue::string(*found, "url");
}

std::vector<std::string> KVHistoryManager::sortedByDateNames() const
{
    std::vector<std::pair<std::string, std::string>> dated;
    dated.reserve(values().size());
    for (const auto& [title, entry] : values().items()) {
        // An entry without a usable date gets an empty text, which sorts before every real date.
        auto date = entry.is_object() && entry.contains("date") && entry["date"].is_string() ? entry["date"].get<std::string>() : std::string();
        dated.emplace_back(std::move(date), title);
    }
    // Only dates are compared; stability keeps equal dates in the title order of the object.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> titles;
    titles.reserve(dated.size());
    for (auto& [date, title] : dated)
        titles.push_back(std::move(title));
    return titles;
}

std::vector<std::string> KVHistoryManager::mostRecentNames(size_t count) const
{
    // The stable sort by date over titles in key order is the order of (date, title) pairs, since
    // titles are unique keys; the same pairs pick the latest here, so ties at the edge of the
    // selection fall as they do in the whole list.
    using Entry = std::pair<std::string_view, std::string_view>;
    static const std::string noDate;
    // The views point into the values and noDate, so only the chosen titles are copied. The values
    // must not change until that is done.
    std::vector<Entry> entries;
    entries.reserve(values().size());
    for (const auto& [title, entry] : values().items()) {
        const std::string* date = &noDate;
        if (entry.is_object())
            if (auto found = entry.find("date"); found != entry.end() && found->is_string())
                date = found->get_ptr<const std::string*>();
        entries.emplace_back(*date, title);
    }
    // Keeps the middle iterator of the partial sort in range; a larger count answers the whole
    // list.
    count = std::min(count, entries.size());
    auto newestFirst = [](const Entry& a, const Entry& b) { return a > b; };
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end(), newestFirst);
    std::vector<std::string> titles;
    titles.reserve(count);
    // Walks backwards to answer oldest first, like the tail of sortedByDateNames(). For A, B, C in
    // date order and a count of 2, the sort puts C, B in front and the result is B, C.
    for (size_t index = count; index > 0; --index)
        titles.emplace_back(entries[index - 1].second);
    return titles;
}

void KVHistoryManager::clearHistory()
{
    // Assigns an empty object, so the values stay an object that later additions can be keyed
    // into.
    withValues([](nlohmann::json& entries) { entries = nlohmann::json::object(); });
    changed();
}
