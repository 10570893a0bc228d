/*
 * Exercises four stores that each keep one JSON file: bookmarks, history, page zoom and shortcuts.
 * A store is created from given text by storeAt, changed through its methods, and then checked
 * through its lookups and sorted lists. Edits live in memory until save() or saveJson(), after
 * which the file is parsed directly or opened by a second store. Many cases feed entries of the
 * wrong type, which lookups must answer with nullopt instead of failing.
 */
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVShortcutManager.h"
#include "logic/stores/KVWebPageZoomManager.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace {

// With nullopt the file is left alone, so the same call either starts a new store or reopens a
// saved one. Given text replaces the old contents completely and is closed before the store reads
// it.
template<class Store>
std::unique_ptr<Store> storeAt(const std::string& path, std::optional<std::string> contents)
{
    if (contents)
        std::ofstream(path, std::ios::trunc) << *contents;
    return KVManager::create<Store>(path);
}

// Reads past the store, straight from disk. A missing file gives null and malformed text a
// discarded value, so a comparison fails instead of an exception being thrown.
nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

} // namespace

TEST(KVBookmarksManager, NamesAreUniqueAndSortedByCharacterCode)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/bookmark.json";
    // The number stored under "broken" is no URL: the name is left out of the list and its lookup
    // gives nullopt, yet save() must still write the entry back.
    auto bookmarks = storeAt<KVBookmarksManager>(path, R"({"broken": 5})");
    bookmarks->addBookMarkForUrl("alpha", "https://a.example/");
    bookmarks->addBookMarkForUrl("Zeta", "https://z.example/");
    bookmarks->addBookMarkForUrl("alpha", "https://a2.example/");
    bookmarks->addBookMarkForUrl("gone", "https://g.example/");
    bookmarks->removeBookmark("gone");

    // Character codes put capitals first: Z is 90 and a is 97, so "Zeta" precedes "alpha". Adding
    // "alpha" twice leaves one name with the later URL.
    EXPECT_EQ(bookmarks->bookmarks(), (std::vector<std::string> { "Zeta", "alpha" }));
    EXPECT_EQ(bookmarks->getUrlByName("alpha"), "https://a2.example/");
    EXPECT_EQ(bookmarks->getUrlByName("unknown"), std::nullopt);
    EXPECT_EQ(bookmarks->getUrlByName("broken"), std::nullopt);

    bookmarks->save();
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"Zeta":"https://z.example/","alpha":"https://a2.example/","broken":5})"));
}

TEST(KVHistoryManager, OneEntryPerTitleListedOldestFirst)
{
    TestTemporaryHome home;
    auto history = storeAt<KVHistoryManager>(home.path() + "/history.json", std::nullopt);
    // The title is the key. The third call replaces the first "Inbox" with a new URL and date,
    // which moves it from before "Sent" to after it.
    history->addUrlWithNameForDate("https://a.example/1", "Inbox", "2026-12-01 10:00:00Z T");
    history->addUrlWithNameForDate("https://a.example/2", "Sent", "2026-12-02 10:00:00Z T");
    history->addUrlWithNameForDate("https://a.example/3", "Inbox", "2026-12-03 10:00:00Z T");
    // An entry with an empty URL or an empty title is not recorded, so neither of these two shows
    // up in the list.
    history->addUrlWithNameForDate("", "No URL", "2026-12-04 10:00:00Z T");
    history->addUrlWithNameForDate("https://a.example/5", "", "2026-12-05 10:00:00Z T");

    EXPECT_EQ(history->sortedByDateNames(), (std::vector<std::string> { "Sent", "Inbox" }));
    EXPECT_EQ(history->getUrlByName("Inbox"), "https://a.example/3");
    history->clearHistory();
    EXPECT_TRUE(history->sortedByDateNames().empty());
}

// The menu's latest visits must be exactly the end of the whole ordered list, also where dates tie
// at the edge of the selection, dates are missing or not text, and fewer entries exist than asked.
TEST(KVHistoryManager, TheMostRecentNamesAreTheEndOfTheDateOrderWithoutSortingItAll)
{
    TestTemporaryHome home;
    // The field count is how many names are asked for, and expected lists them oldest first, as
    // the whole list does.
    struct Row {
        const char* name;
        const char* file;
        size_t count;
        std::vector<std::string> expected;
    };
    // In the tie case a, b and c share one date and "old" is earlier, so the whole order is old,
    // a, b, c and its last two are b, c. Titles break ties, and a selection that looked at dates
    // alone could pick a different pair.
    const Row rows[] = {
        { "empty history", "{}", 50, {} },
        { "fewer than asked", R"({"B":{"url":"u","date":"2026-01-02 10:00:00Z T"},"A":{"url":"u","date":"2026-01-01 10:00:00Z T"}})", 50,
          { "A", "B" } },
        { "the latest two of four, oldest first",
          R"({"w":{"url":"u","date":"2026-01-04 10:00:00Z T"},"x":{"url":"u","date":"2026-01-01 10:00:00Z T"},
              "y":{"url":"u","date":"2026-01-03 10:00:00Z T"},"z":{"url":"u","date":"2026-01-02 10:00:00Z T"}})", 2, { "y", "w" } },
        { "a tie at the edge keeps the title order of the whole list",
          R"({"c":{"url":"u","date":"2026-01-02 10:00:00Z T"},"a":{"url":"u","date":"2026-01-02 10:00:00Z T"},
              "b":{"url":"u","date":"2026-01-02 10:00:00Z T"},"old":{"url":"u","date":"2026-01-01 10:00:00Z T"}})", 2, { "b", "c" } },
        { "an entry without a date or with a number for one counts as oldest",
          R"({"dated":{"url":"u","date":"2026-01-01 10:00:00Z T"},"undated":{"url":"u"},"numbered":{"url":"u","date":5},"bare":"x"})", 1,
          { "dated" } },
        { "none asked", R"({"a":{"url":"u","date":"2026-01-01 10:00:00Z T"}})", 0, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto history = storeAt<KVHistoryManager>(home.path() + "/history.json", std::string(row.file));
        EXPECT_EQ(history->mostRecentNames(row.count), row.expected);
        auto all = history->sortedByDateNames();
        // The minimum keeps the start inside the list: asking for 50 of 2 entries steps back by 2
        // and takes them all. Comparing with this tail ties the short selection to the full sort,
        // besides the names written out by hand.
        std::vector<std::string> tail(all.end() - static_cast<std::ptrdiff_t>(std::min(row.count, all.size())), all.end());
        EXPECT_EQ(history->mostRecentNames(row.count), tail);
    }

    // Many entries with few distinct dates: the whole order's end, entry for entry.
    auto large = storeAt<KVHistoryManager>(home.path() + "/large.json", std::nullopt);
    // Multiplying by 7919 modulo the prime 3001 gives 3000 different titles in scattered order,
    // for example index 1 becomes "Page 1917". The minutes run from 10 to 46, so only 37 dates
    // exist, and 81 entries share the latest one. The cut at 50 therefore falls inside a tie,
    // where the title order alone decides.
    for (int index = 0; index < 3000; ++index)
        large->addUrlWithNameForDate("https://a.example/" + std::to_string(index), "Page " + std::to_string(index * 7919 % 3001),
                                     "2026-12-17 19:" + std::to_string(10 + index % 37) + ":00+01:00 T");
    auto all = large->sortedByDateNames();
    EXPECT_EQ(large->mostRecentNames(50), std::vector<std::string>(all.end() - 50, all.end()));
}

TEST(KVHistoryManager, DatesFollowTheHistoryPatternInTheLocalZone)
{
    // One instant seen from three zones: 18:56:40 in UTC is 19:56:40 in Berlin and 15:26:40 in St.
    // John's, whose offset includes a half hour. UTC is written as Z, not as +00:00. The plus sign
    // is escaped because it is a repeat operator in a regular expression.
    const std::pair<const char*, const char*> zones[] = {
        { "UTC", "^2026-12-17 18:56:40Z T$" },
        { "Europe/Berlin", "^2026-12-17 19:56:40\\+01:00 T$" },
        { "America/St_Johns", "^2026-12-17 15:26:40-03:30 T$" },
    };
    const char* saved = std::getenv("TZ");
    // Calling tzset makes the C library take up the changed TZ before the date is formatted.
    for (const auto& [zone, pattern] : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        auto text = KVHistoryManager::dateString(std::chrono::system_clock::from_time_t(1797533800));
        EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << zone << ": " << text;
    }
    saved ? ::setenv("TZ", saved, 1) : ::unsetenv("TZ");
    ::tzset();
}

TEST(KVWebPageZoomManager, OnlyABrandNewStoreStartsAtNaturalSize)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/webpagezoom.json";

    // Only a missing file gets the default, and it is written at once: the next check finds it on
    // disk without a save().
    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, std::nullopt)->zoomValue(), 1.0);
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"currentzoomvalue":1.0})"));

    // An existing file without the key counts as having no zoom set, not as new. Text and negative
    // numbers are treated the same way.
    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, R"({"other":2})")->zoomValue(), std::nullopt);
    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, R"({"currentzoomvalue":"big"})")->zoomValue(), std::nullopt);
    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, R"({"currentzoomvalue":-1})")->zoomValue(), std::nullopt);

    auto zoom = storeAt<KVWebPageZoomManager>(path, R"({"currentzoomvalue":1.25})");
    EXPECT_EQ(zoom->zoomValue(), 1.25);
    zoom->setZoomValue(std::nullopt);
    zoom->save();
    // Setting nullopt removes the key instead of storing null, so the saved object is empty.
    EXPECT_EQ(readJson(path), nlohmann::json::object());
}

TEST(KVShortcutManager, FindsExactlyTheStoredTextAndKeepsPairsTogether)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/shortcuts.json";
    // Text that is not JSON gives an empty store that still accepts entries.
    auto shortcuts = storeAt<KVShortcutManager>(path, "not json");
    shortcuts->setShortCutForUrl("mail", "https://mail.example/");
    shortcuts->setShortCutForUrl("cal", "https://cal.example/");
    shortcuts->setShortCutForUrl("", "https://ignored.example/");

    EXPECT_EQ(shortcuts->findUrlForShortcut("mail"), "https://mail.example/");
    EXPECT_EQ(shortcuts->findUrlForShortcut("Mail"), std::nullopt);
    EXPECT_EQ(shortcuts->findUrlForShortcut(""), std::nullopt);
    // Both lists follow the order of the shortcuts, so equal positions belong together: "cal" was
    // added second but comes first in both.
    EXPECT_EQ(shortcuts->shortcuts(), (std::vector<std::string> { "cal", "mail" }));
    EXPECT_EQ(shortcuts->urls(), (std::vector<std::string> { "https://cal.example/", "https://mail.example/" }));

    shortcuts->saveJson();
    // A second store reads only the file, so this shows that saveJson wrote the pair.
    EXPECT_EQ(storeAt<KVShortcutManager>(path, std::nullopt)->findUrlForShortcut("cal"), "https://cal.example/");
    shortcuts->clearShortcuts();
    EXPECT_TRUE(shortcuts->shortcuts().empty());
}
