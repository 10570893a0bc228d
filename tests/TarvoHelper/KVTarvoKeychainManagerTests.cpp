/*
 * Drives the credential vault through its public calls and checks both its answers and the JSON it
 * leaves on disk. Records live in the savedCredModels table, keyed by host, scheme, explicit port
 * and user name, so pages of one site share a record while another scheme or port gets its own.
 * Fixture tests usually open a vault on a path under a temporary home, and some open a second
 * vault on the same path to see what really reached the file. The last test runs several writers
 * against a reader on one shared vault.
 */
#include "TarvoHelper/KVTarvoKeychainManager.h"
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace {

// The vault receives passwords already enciphered; these stand in for such texts.
const std::string sealedOne = "0123456789abcdef0123456789abcdef";
const std::string sealedTwo = "fedcba9876543210fedcba9876543210";

class KVTarvoKeychainManagerTest : public testing::Test {
protected:
    // Rebuilt from home on each call, so every vault opened through openVault in one test works on
    // the same file.
    std::string storePath() const { return home.configHome() + "/com.Drevik.tarvohelper/preferences.json"; }
    std::unique_ptr<KVTarvoKeychainManager> openVault() const { return std::make_unique<KVTarvoKeychainManager>(storePath()); }
    // An unreadable store yields text that is not JSON, so storedTable throws and the test fails
    // instead of going on with an empty table.
    std::string storeBytes() const { return KVAtomicFile::read(storePath()).value_or("<missing>"); }
    nlohmann::json storedTable() const { return nlohmann::json::parse(storeBytes()).at("savedCredModels"); }

    static std::vector<std::string> urlsOf(const std::vector<Credentials>& records)
    {
        std::vector<std::string> urls;
        for (const auto& record : records)
            urls.push_back(record.url());
        std::sort(urls.begin(), urls.end());
        return urls;
    }

    struct Lookup {
        const char* lookup;
        std::vector<std::string> urls;
    };

    // Saves each (user, URL) pair in a fresh vault, then checks which saved URLs each lookup finds.
    void expectSiteLookups(std::initializer_list<std::pair<const char*, const char*>> saved, std::initializer_list<Lookup> rows) const
    {
        // ASSERT macros return only from the function they stand in, so a failed save ends this
        // helper but not the test that called it.
        auto vault = openVault();
        for (const auto& [user, url] : saved)
            ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, user, url)) << user << " " << url;
        for (const auto& row : rows) {
            // A lookup that matches nothing must still hold a value, namely an empty list. An
            // empty optional is kept for URLs that name no site.
            auto found = vault->credentialsWithSavedFor(row.lookup);
            ASSERT_TRUE(found) << row.lookup;
            EXPECT_EQ(urlsOf(*found), row.urls) << row.lookup;
        }
    }

    // Built before the test body runs and destroyed after it, so vaults local to the body are gone
    // before the home is.
    TestTemporaryHome home;
};

// Tells whether a file was replaced: putting a new file in its place changes the inode, while
// writing into the existing one keeps it. Gives 0 when stat fails.
ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

TEST(KVTarvoKeychainManagerKeys, NamesASiteByHostSchemeAndOnlyAnExplicitPort)
{
    const struct {
        const char* url;
        std::optional<std::string> key;
    } rows[] = {
        { "https://example.com:8443/login", "example.com_https_8443" },
        { "https://example.com/login", "example.com_https" },
        { "https://example.com:443/", "example.com_https_443" },
        { "http://example.com", "example.com_http" },
        { "https://shop.example.com/cart?item=1#top", "shop.example.com_https" },
        { "https://user:pw@example.com/", "example.com_https" },
        { "http://[::1]:8080/", "::1_http_8080" },
        { "", std::nullopt },
        { "example.com", std::nullopt },
        { "/login", std::nullopt },
        { "https://", std::nullopt },
        { "https:///path", std::nullopt },
        { "file:///etc/passwd", std::nullopt },
        { "mailto:alice@example.com", std::nullopt },
        { "not a url at all", std::nullopt },
    };
    for (const auto& row : rows)
        EXPECT_EQ(KVTarvoKeychainManager::serviceKey(row.url), row.key) << row.url;

    EXPECT_EQ(KVTarvoKeychainManager::serviceKey(std::string("https://exa\0mple.com/", 21)), std::nullopt);
    EXPECT_EQ(KVTarvoKeychainManager::recordKey("alice", "https://example.com:8443/x"), "example.com_https_8443_alice");
    // The user name is joined on with an underscore even when empty, hence the trailing one.
    EXPECT_EQ(KVTarvoKeychainManager::recordKey("", "https://example.com/"), "example.com_https_");
    EXPECT_EQ(KVTarvoKeychainManager::recordKey("alice", "example.com"), std::nullopt);
}

// Both pages reduce to the key example.com_https_alice, so the second call overwrites password and
// URL together instead of adding a record.
TEST_F(KVTarvoKeychainManagerTest, SavingTheSameUserForTwoPagesOfASiteKeepsOneRecordWithTheSecondPage)
{
    auto vault = openVault();
    EXPECT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "alice", "https://example.com/login"));
    EXPECT_TRUE(vault->updateCredentialsForSavedFor(sealedTwo, "alice", "https://example.com/account/settings"));

    auto all = vault->allSavedCredentialsAndReturnError();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], Credentials("alice", sealedTwo, "https://example.com/account/settings"));
    // The site root was never saved; it finds the record because the path takes no part in the
    // key.
    EXPECT_EQ(vault->passwordForSavedFor("alice", "https://example.com/"), sealedTwo);

    auto table = storedTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at("example.com_https_alice"),
              (nlohmann::json { { "username", "alice" }, { "password", sealedTwo }, { "url", "https://example.com/account/settings" } }));
}

TEST_F(KVTarvoKeychainManagerTest, KeepsOneRecordPerSchemeAndExplicitPort)
{
    auto vault = openVault();
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "alice", "https://example.com/"));
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedTwo, "alice", "http://example.com/"));
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedTwo, "alice", "https://example.com:8443/"));

    EXPECT_EQ(vault->allSavedCredentialsAndReturnError().size(), 3u);
    // Only the https record without a port holds sealedOne, so mixing up the schemes or ports
    // would show as the wrong password.
    EXPECT_EQ(vault->passwordForSavedFor("alice", "https://example.com/x"), sealedOne);
    EXPECT_EQ(vault->passwordForSavedFor("alice", "http://example.com/x"), sealedTwo);
    auto table = storedTable();
    EXPECT_TRUE(table.contains("example.com_https_alice"));
    EXPECT_TRUE(table.contains("example.com_http_alice"));
    EXPECT_TRUE(table.contains("example.com_https_8443_alice"));
}

TEST_F(KVTarvoKeychainManagerTest, SiteLookupFindsTheSiteItsSubdomainsAndItsExplicitPorts)
{
    // A lookup without a port takes in subdomains and explicit ports of the same scheme, which
    // leaves out erin's http record and frank's other host. It does not climb upwards:
    // shop.example.com finds only carol. A lookup with a port finds just that port.
    expectSiteLookups(
        {
            { "alice", "https://example.com/a" },
            { "bob", "https://example.com/b" },
            { "carol", "https://shop.example.com/c" },
            { "dave", "https://example.com:8443/d" },
            { "erin", "http://example.com/e" },
            { "frank", "https://example.org/f" },
        },
        {
            { "https://example.com/", { "https://example.com/a", "https://example.com/b", "https://example.com:8443/d", "https://shop.example.com/c" } },
            { "https://shop.example.com/", { "https://shop.example.com/c" } },
            { "https://example.com:8443/", { "https://example.com:8443/d" } },
            { "http://example.com/", { "http://example.com/e" } },
            { "https://nowhere.test/", {} },
        });
}

TEST_F(KVTarvoKeychainManagerTest, SiteLookupNeverReturnsTheRecordsOfAnotherSite)
{
    expectSiteLookups(
        {
            { "gina", "https://gmail.com/inbox" },
            { "mia", "https://mail.com/" },
            { "walt", "https://www.mybank.com/login" },
            { "ben", "https://bank.com/" },
            { "com", "https://com/" },
            // A user name shaped like another site's key, saved for a third site.
            { "gmail.com_https_eve", "https://evil.test/" },
            { "x_bank.com_https_", "https://evil.test/" },
        },
        {
            { "https://mail.com/", { "https://mail.com/" } },
            { "https://gmail.com/", { "https://gmail.com/inbox" } },
            { "https://bank.com/", { "https://bank.com/" } },
            { "https://mybank.com/", { "https://www.mybank.com/login" } },
            { "https://com/", { "https://com/" } },
            { "https://evil.test/", { "https://evil.test/", "https://evil.test/" } },
            { "http://gmail.com/", {} },
        });
}

TEST_F(KVTarvoKeychainManagerTest, ReportsUnknownUsersAndUrlsWithoutASite)
{
    auto vault = openVault();
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "alice", "https://example.com/"));
    std::string before = storeBytes();

    // Starts with a 7 that no call is expected to report, so the check below proves the call
    // overwrote the whole error.
    KeychainError error { KeychainError::Code::noPassword, 7 };
    EXPECT_EQ(vault->passwordForSavedFor("mallory", "https://example.com/", &error), std::nullopt);
    EXPECT_EQ(error, (KeychainError { KeychainError::Code::noPassword, 0 }));

    const char* siteless[] = { "", "example.com", "https://", "file:///tmp/x", "mailto:a@b.c" };
    for (const char* url : siteless) {
        SCOPED_TRACE(url);
        const KeychainError unhandled { KeychainError::Code::unhandledError, 0 };
        // The argument, and with it the vault call, is evaluated before the body runs, so error
        // already holds that call's result. Resetting it afterwards keeps one call's error from
        // passing as the next one's.
        auto expectUnhandled = [&](bool failed) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(error, unhandled);
            error = KeychainError { KeychainError::Code::noPassword, 7 };
        };
        expectUnhandled(!vault->saveCredentialsUserNameFor(sealedTwo, "alice", url, &error));
        expectUnhandled(!vault->updateCredentialsForSavedFor(sealedTwo, "alice", url, &error));
        expectUnhandled(!vault->deleteCredentialsForSavedFor("alice", url, &error));
        expectUnhandled(!vault->passwordForSavedFor("alice", url, &error));
        expectUnhandled(!vault->credentialsWithSavedFor(url, &error));
    }
    // Rejected URLs must not touch the store, not even by reformatting it, hence the comparison of
    // raw bytes.
    EXPECT_EQ(storeBytes(), before);
    EXPECT_EQ(vault->passwordForSavedFor("alice", "https://example.com/"), sealedOne);
}

TEST_F(KVTarvoKeychainManagerTest, DeletingRemovesTheRecordAndAnUnknownOneStillSucceedsAndRewritesTheStore)
{
    auto vault = openVault();
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "alice", "https://example.com/"));
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedTwo, "bob", "https://example.com/"));

    std::string before = storeBytes();
    ino_t inodeBefore = inodeOf(storePath());
    EXPECT_TRUE(vault->deleteCredentialsForSavedFor("nobody", "https://example.com/"));
    EXPECT_EQ(storeBytes(), before);
    // Equal bytes alone would also fit a skipped save; the changed inode shows that a new file
    // took the old one's place.
    EXPECT_NE(inodeOf(storePath()), inodeBefore);

    EXPECT_TRUE(vault->deleteCredentialsForSavedFor("alice", "https://example.com/other/page"));
    EXPECT_EQ(vault->passwordForSavedFor("alice", "https://example.com/"), std::nullopt);
    // A second vault on the same path has to load its records from the file, so this checks the
    // stored result of the deletion.
    auto reopened = openVault();
    auto all = reopened->allSavedCredentialsAndReturnError();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].username(), "bob");
}

TEST_F(KVTarvoKeychainManagerTest, StoreIsPrivateAndCarriesEveryTextThroughAReload)
{
    // Covers JSON escapes, control characters, UTF-8 sequences of two, three and four bytes, an
    // embedded NUL kept by the explicit length of 10, and the empty text. Each serves as both user
    // name and password.
    const std::string awkward[] = {
        "quote\" backslash\\ slash/",
        "line\nbreak\ttab\rreturn\x01\x1f",
        "\xC3\xA9\xE6\xB8\xA1\xF0\x9F\x94\x91",
        std::string("nul\0inside", 10),
        "",
    };
    {
        // The inner scope destroys this vault before the checks, so they rest on the file alone.
        auto vault = openVault();
        // The query plays no part in the key, so the five records stay apart by user name only.
        for (const auto& text : awkward)
            ASSERT_TRUE(vault->saveCredentialsUserNameFor(text, text, "https://example.com/?q=" + std::to_string(text.size())));
    }
    struct stat status {};
    ASSERT_EQ(::stat(storePath().c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries. Only the owner may read or
    // write the file, and only the owner may enter its folder.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home.configHome() + "/com.Drevik.tarvohelper").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    auto reopened = openVault();
    for (const auto& text : awkward)
        EXPECT_EQ(reopened->passwordForSavedFor(text, "https://example.com/"), text);
}

TEST_F(KVTarvoKeychainManagerTest, KeepsTheStoresOtherValuesWhenItSaves)
{
    // The file is written here before any vault exists, so its folder has to be made first.
    ASSERT_TRUE(KVFileManager::createFolder(home.configHome() + "/com.Drevik.tarvohelper"));
    ASSERT_TRUE(KVAtomicFile::write(storePath(), R"({"NSWindow Frame": "1 2 3 4", "flags": {"a": [1, true]}, "savedCredModels": {}})"));
    auto vault = openVault();
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "alice", "https://example.com/"));

    auto stored = nlohmann::json::parse(storeBytes());
    EXPECT_EQ(stored.at("NSWindow Frame"), "1 2 3 4");
    // The outer braces become an object because their one element is a pair starting with a
    // string; { 1, true } stays an array.
    EXPECT_EQ(stored.at("flags"), (nlohmann::json { { "a", { 1, true } } }));
    EXPECT_EQ(stored.at("savedCredModels").size(), 1u);
}

TEST_F(KVTarvoKeychainManagerTest, ConcurrentChangesAndReadsLoseNothing)
{
    // On a memory file system the saves spend their time on the table rather than waiting for the
    // disk, which is where unguarded threads would collide.
    std::string folder = home.path();
    if (std::filesystem::is_directory("/dev/shm")) {
        // mkdtemp replaces the six X characters in the string's own buffer, so pattern holds the
        // real folder name afterwards.
        std::string pattern = "/dev/shm/sitewrap-vault-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder = pattern;
    }
    // Removes the folder even when an ASSERT leaves the test early. Being declared before the
    // vault, it is destroyed after it. The path stays empty when the folder is the fixture's home,
    // which is not this guard's to delete.
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder() { std::filesystem::remove_all(path); }
    } cleanUp { folder == home.path() ? std::string() : folder };
    std::string path = folder + "/preferences.json";
    auto vault = std::make_unique<KVTarvoKeychainManager>(path);
    constexpr int writers = 4;
    constexpr int savesEach = 250;
    std::atomic<bool> writing { true };
    std::atomic<size_t> failures { 0 };
    // Reads overlap the saves until writing is cleared. A lookup made before the first save must
    // still give a value, or it counts as a failure.
    std::thread reader([&] {
        while (writing) {
            auto all = vault->allSavedCredentialsAndReturnError();
            auto found = vault->credentialsWithSavedFor("https://site0.test/");
            if (!found)
                ++failures;
        }
    });
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        // writer is copied because the loop variable changes while the thread runs; the rest is
        // captured by reference and outlives the joins.
        threads.emplace_back([&, writer] {
            for (int index = 0; index < savesEach; ++index) {
                // Each writer has its own host and each index its own user, so 4 times 250 saves
                // make 1000 distinct keys and any lost update lowers the count.
                std::string url = "https://site" + std::to_string(writer) + ".test/" + std::to_string(index);
                if (!vault->saveCredentialsUserNameFor(sealedOne, "user" + std::to_string(index), url))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Cleared only after the writers have finished, so the reader runs alongside all of them, and
    // before its own join, which would otherwise never return.
    writing = false;
    reader.join();

    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(vault->allSavedCredentialsAndReturnError().size(), size_t(writers * savesEach));
    // The count is checked in the live vault, in the raw file and in a freshly loaded vault. The
    // fallbacks turn a missing file or table into size 0, a failed comparison instead of an
    // exception.
    EXPECT_EQ(nlohmann::json::parse(KVAtomicFile::read(path).value_or("{}")).value("savedCredModels", nlohmann::json()).size(),
              size_t(writers * savesEach));
    EXPECT_EQ(KVTarvoKeychainManager(path).allSavedCredentialsAndReturnError().size(), size_t(writers * savesEach));
}
