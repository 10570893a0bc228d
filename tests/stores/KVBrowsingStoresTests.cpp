#include "TestTemporaryHome.h"
#include "stores/KVAtomicFile.h"
#include "stores/KVBookmarksManager.h"
#include "stores/KVHistoryManager.h"
#include "stores/KVShortcutManager.h"
#include "stores/KVWebPageZoomManager.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace {

template<class Store>
std::unique_ptr<Store> storeAt(const std::string& path, std::optional<std::string> contents)
{
    if (contents)
        std::ofstream(path, std::ios::trunc) << *contents;
    return KVManager::create<Store>(path);
}

nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

} // namespace

TEST(KVBookmarksManager, NamesAreUniqueAndSortedByCharacterCode)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/bookmark.json";
    auto bookmarks = storeAt<KVBookmarksManager>(path, R"({"broken": 5})");
    bookmarks->addBookMarkForUrl("alpha", "https://a.example/");
    bookmarks->addBookMarkForUrl("Zeta", "https://z.example/");
    bookmarks->addBookMarkForUrl("alpha", "https://a2.example/");
    bookmarks->addBookMarkForUrl("gone", "https://g.example/");
    bookmarks->removeBookmark("gone");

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
    history->addUrlWithNameForDate("https://a.example/1", "Inbox", "2026-12-01 10:00:00Z T");
    history->addUrlWithNameForDate("https://a.example/2", "Sent", "2026-12-02 10:00:00Z T");
    history->addUrlWithNameForDate("https://a.example/3", "Inbox", "2026-12-03 10:00:00Z T");
    history->addUrlWithNameForDate("", "No URL", "2026-12-04 10:00:00Z T");
    history->addUrlWithNameForDate("https://a.example/5", "", "2026-12-05 10:00:00Z T");

    EXPECT_EQ(history->sortedByDateNames(), (std::vector<std::string> { "Sent", "Inbox" }));
    EXPECT_EQ(history->getUrlByName("Inbox"), "https://a.example/3");
    history->clearHistory();
    EXPECT_TRUE(history->sortedByDateNames().empty());
}

TEST(KVHistoryManager, DatesFollowTheHistoryPatternInTheLocalZone)
{
    const std::pair<const char*, const char*> zones[] = {
        { "UTC", "^2026-12-17 18:56:40Z T$" },
        { "Europe/Berlin", "^2026-12-17 19:56:40\\+01:00 T$" },
        { "America/St_Johns", "^2026-12-17 15:26:40-03:30 T$" },
    };
    const char* saved = std::getenv("TZ");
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

    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, std::nullopt)->zoomValue(), 1.0);
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"currentzoomvalue":1.0})"));

    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, R"({"other":2})")->zoomValue(), std::nullopt);
    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, R"({"currentzoomvalue":"big"})")->zoomValue(), std::nullopt);
    EXPECT_EQ(storeAt<KVWebPageZoomManager>(path, R"({"currentzoomvalue":-1})")->zoomValue(), std::nullopt);

    auto zoom = storeAt<KVWebPageZoomManager>(path, R"({"currentzoomvalue":1.25})");
    EXPECT_EQ(zoom->zoomValue(), 1.25);
    zoom->setZoomValue(std::nullopt);
    zoom->save();
    EXPECT_EQ(readJson(path), nlohmann::json::object());
}

TEST(KVShortcutManager, FindsExactlyTheStoredTextAndKeepsPairsTogether)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/shortcuts.json";
    auto shortcuts = storeAt<KVShortcutManager>(path, "not json");
    shortcuts->setShortCutForUrl("mail", "https://mail.example/");
    shortcuts->setShortCutForUrl("cal", "https://cal.example/");
    shortcuts->setShortCutForUrl("", "https://ignored.example/");

    EXPECT_EQ(shortcuts->findUrlForShortcut("mail"), "https://mail.example/");
    EXPECT_EQ(shortcuts->findUrlForShortcut("Mail"), std::nullopt);
    EXPECT_EQ(shortcuts->findUrlForShortcut(""), std::nullopt);
    EXPECT_EQ(shortcuts->shortcuts(), (std::vector<std::string> { "cal", "mail" }));
    EXPECT_EQ(shortcuts->urls(), (std::vector<std::string> { "https://cal.example/", "https://mail.example/" }));

    shortcuts->saveJson();
    EXPECT_EQ(storeAt<KVShortcutManager>(path, std::nullopt)->findUrlForShortcut("cal"), "https://cal.example/");
    shortcuts->clearShortcuts();
    EXPECT_TRUE(shortcuts->shortcuts().empty());
}
