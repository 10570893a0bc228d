#include "TestTemporaryHome.h"
#include "logic/browsing/KVBrowsingDefaults.h"
#include "logic/browsing/KVTypedAddress.h"
#include "logic/stores/KVShortcutManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <gtest/gtest.h>

namespace {

// The folder is declared first, so it exists before the store is given its path and goes away only
// after the store is destroyed.
struct Shortcuts {
    TestTemporaryHome home;
    std::unique_ptr<KVShortcutManager> store = KVManager::create<KVShortcutManager>(home.path() + "/shortcuts.json");
};

} // namespace

TEST(KVTypedAddress, TypedTextBecomesAnAddressASearchOrNothing)
{
    Shortcuts shortcuts;
    shortcuts.store->setShortCutForUrl("gm", "https://mail.google.com/mail/");
    shortcuts.store->setShortCutForUrl("wiki", "en.wikipedia.org/wiki/Main_Page");
    shortcuts.store->setShortCutForUrl("blank", "");

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "news today", "https://www.google.com/search?q=news%20today" },
        { "news", "https://www.google.com/search?q=news" },
        // Only blanks are escaped.
        { "c++ tips?", "https://www.google.com/search?q=c++%20tips?" },
        { "example.com", "https://example.com" },
        { "example.com/a b", "https://example.com/a b" },
        { "192.168.1.10:8080/admin", "https://192.168.1.10:8080/admin" },
        { "https://example.com/a", "https://example.com/a" },
        { "http://localhost:8080/x", "http://localhost:8080/x" },
        // "localhost" reads as a scheme: no search, no "https://", and without a host nothing loads.
        { "localhost:8080", std::nullopt },
        { "mailto:someone@example.com", std::nullopt },
        { "file:///etc/passwd", std::nullopt },
        { "https://", std::nullopt },
        { "gm", "https://mail.google.com/mail/" },
        { "wiki", "https://en.wikipedia.org/wiki/Main_Page" },
        // Shortcuts match the text exactly.
        { "GM", "https://www.google.com/search?q=GM" },
        { "blank", "https://www.google.com/search?q=blank" },
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(KVTypedAddress::urlToLoad(typed, *shortcuts.store, "www.google.com"), expected) << typed;
}

TEST(KVTypedAddress, SearchesGoToTheConfiguredHost)
{
    Shortcuts shortcuts;
    EXPECT_EQ(KVTypedAddress::urlToLoad("two words", *shortcuts.store, "search.example.net"),
              "https://search.example.net/search?q=two%20words");
    EXPECT_EQ(KVTypedAddress::searchAddress("a  b", "search.example.net"), "search.example.net/search?q=a%20%20b");
}

TEST(KVTypedAddress, HomeIsTheMainUrlUnlessTheSiteOpensAnEmptyPage)
{
    // The flag outweighs the address: true gives nothing even when a main URL is set.
    EXPECT_EQ(KVTypedAddress::homeUrl(false, std::string("https://example.com/")), "https://example.com/");
    EXPECT_EQ(KVTypedAddress::homeUrl(true, std::string("https://example.com/")), std::nullopt);
    EXPECT_EQ(KVTypedAddress::homeUrl(false, std::nullopt), std::nullopt);
}

TEST(KVBrowsingDefaults, HostsComeFromTheUserDefaultsWithTheirDefaults)
{
    TestTemporaryHome home;
    KVUserDefaults defaults(home.path() + "/defaults.json");
    EXPECT_EQ(KVBrowsingDefaults::searchEngineHost(defaults), "www.google.com");
    EXPECT_EQ(KVBrowsingDefaults::webmailHost(defaults), "mail.google.com");

    // The same KVUserDefaults object is asked again after each change, so the hosts must be looked
    // up per call and not remembered.
    defaults.setObjectForKey("search.example.net", KVBrowsingDefaults::searchEngineHostKey);
    defaults.setObjectForKey("webmail.example.com", KVBrowsingDefaults::webmailHostKey);
    EXPECT_EQ(KVBrowsingDefaults::searchEngineHost(defaults), "search.example.net");
    EXPECT_EQ(KVBrowsingDefaults::webmailHost(defaults), "webmail.example.com");

    defaults.setObjectForKey("", KVBrowsingDefaults::searchEngineHostKey);
    // A stored number cannot serve as a host name, so the default comes back.
    defaults.setObjectForKey(42, KVBrowsingDefaults::webmailHostKey);
    EXPECT_EQ(KVBrowsingDefaults::searchEngineHost(defaults), "www.google.com");
    EXPECT_EQ(KVBrowsingDefaults::webmailHost(defaults), "mail.google.com");
}
