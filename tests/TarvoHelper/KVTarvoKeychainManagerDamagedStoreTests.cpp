/*
 * Opens the vault on stores that are damaged, cannot be written or have leftover files beside
 * them, and checks the answers, the table in memory and the bytes on disk. The tests write
 * preferences.json by hand in a temporary home and let openVault load it; opening a second vault
 * on the same path stands for a restart. What a vault later agrees to write depends on what its
 * load found, so damage to the contents has to be in place before openVault.
 */
#include "TarvoHelper/KVTarvoKeychainManager.h"
#include "TestFileSizeLimit.h"
#include "TestReadOnlyFolder.h"
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>

// What the vault does with a store it cannot read and with a store it cannot write: nothing the
// user saved may be lost either way.

namespace {

// The vault is expected to hand back these texts just as they were saved. There are two of them so
// that an update can be told from the value it replaces.
const std::string sealedOne = "0123456789abcdef0123456789abcdef";
const std::string sealedTwo = "fedcba9876543210fedcba9876543210";

// The key is host, scheme, an explicit port and user name joined by underscores; the path is not
// part of it. A save for another page of the site therefore meets the same record.
const std::string aliceMember = R"("example.com_https_alice":{"username":"alice","password":")" + sealedOne + R"(","url":"https://example.com/login"})";
const std::string bobMember = R"("example.org_https_8443_bob":{"username":"bob","password":")" + sealedTwo + R"(","url":"https://example.org:8443/"})";

// A store holding alice and bob, and `extra` as one more member of the table.
std::string storeWith(const std::string& extra = "")
{
    // The extra member is pasted in as raw text with its own key and colon, so a malformed one
    // damages the whole file. The member beside the table stands for content that is no
    // credential.
    return R"({"NSWindow Frame":"1 2 3 4","savedCredModels":{)" + aliceMember + "," + bobMember + (extra.empty() ? "" : "," + extra) + "}}";
}

std::string nested(size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

std::vector<std::string> userNames(const std::vector<Credentials>& records)
{
    std::vector<std::string> names;
    for (const auto& record : records)
        names.push_back(record.username());
    std::sort(names.begin(), names.end());
    return names;
}

class KVTarvoKeychainManagerDamageTest : public testing::Test {
protected:
    std::string folder() const { return home.configHome() + "/com.Drevik.tarvohelper"; }
    std::string storePath() const { return folder() + "/preferences.json"; }
    // The constructor loads the store, so each call reads the disk afresh as a new process would.
    std::unique_ptr<KVTarvoKeychainManager> openVault() const { return std::make_unique<KVTarvoKeychainManager>(storePath()); }
    std::optional<std::string> storeBytes() const { return KVAtomicFile::read(storePath()).optional(); }

    // The ASSERT macros return from the function they stand in, so a failure here ends this helper
    // but not the calling test.
    void writeStore(const std::string& bytes) const
    {
        ASSERT_TRUE(KVFileManager::createFolder(folder()));
        ASSERT_TRUE(KVAtomicFile::write(storePath(), bytes));
    }

    // The copies of unreadable stores kept beside the store, by name.
    std::vector<std::string> asideCopies() const
    {
        static const std::regex name(R"(preferences\.json\.unreadable-\d{8}T\d{6}Z(-\d+)?)");
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
            if (std::regex_match(entry.path().filename().string(), name))
                found.push_back(entry.path().string());
        }
        return found;
    }

    TestTemporaryHome home;
};

// Every kind of change on a vault whose store cannot be written: each answers false, and the table
// in memory is still `before`. Answers what went wrong, so that it can also run in a child
// process whose files may not grow.
std::string everyChangeFails(KVTarvoKeychainManager& vault, const std::vector<Credentials>& before)
{
    std::ostringstream faults;
    auto check = [&](const char* change, bool answered) {
        if (answered)
            faults << change << " answered true; ";
        auto now = vault.allSavedCredentialsAndReturnError();
        std::sort(now.begin(), now.end(), [](const auto& a, const auto& b) { return a.username() < b.username(); });
        if (now != before)
            faults << change << " changed the table in memory; ";
    };
    // The changes run one after the other on one vault, so one that was not undone is reported by
    // the later checks as well.
    check("a new record", vault.saveCredentialsUserNameFor(sealedOne, "carol", "https://example.net/"));
    check("an update", vault.updateCredentialsForSavedFor(sealedTwo, "alice", "https://example.com/"));
    // The other path leads to the same key as the stored record, so this takes the replacing way
    // through a save.
    check("a replacing save", vault.saveCredentialsUserNameFor(sealedTwo, "alice", "https://example.com/other"));
    check("a delete", vault.deleteCredentialsForSavedFor("bob", "https://example.org:8443/"));
    check("a delete of nobody", vault.deleteCredentialsForSavedFor("nobody", "https://example.com/"));
    if (vault.passwordForSavedFor("alice", "https://example.com/") != sealedOne)
        faults << "alice's password changed; ";
    return faults.str();
}

} // namespace

// Each row writes one store, checks what loads and where the old bytes went, then saves carol and
// opens the vault again. The save matters, because it is the moment at which a lost record would
// be wiped from disk.
TEST_F(KVTarvoKeychainManagerDamageTest, AStoreItCannotReadIsKeptAsideAndOneUnreadableRecordIsKeptInPlace)
{
    const std::string badRecord = "evil.test_https_eve";
    // Text that does not parse, or holds something other than an object at the top or in place of
    // the table, costs the whole store; a bad value inside the table costs one record. The two big
    // numbers fall on different sides: 1e400 overflows a double and makes the JSON parser fail,
    // while the 30-digit integer is read as a floating-point number and is merely no string.
    const struct {
        const char* kind;
        // The binary row passes its length, because a string built from the pointer alone would
        // stop at the leading zero byte and be the empty file, which is not moved aside.
        std::string contents;
        // The whole store is moved aside; otherwise it stays where it is until the first save.
        bool movedAside;
        std::vector<std::string> loaded;
        // A record left out of the table but written back with every save.
        bool keepsBadRecord;
    } rows[] = {
        { "truncated", storeWith().substr(0, storeWith().size() - 30), true, {}, false },
        { "not JSON", "this is not { json", true, {}, false },
        { "binary", std::string("\x00\xff\xfe{\"savedCredModels\":{}}", 24), true, {}, false },
        { "a string where the table belongs", R"({"savedCredModels":"alice:hunter2"})", true, {}, false },
        { "an array where the table belongs", R"({"savedCredModels":[)" + std::string("{") + aliceMember + "}]}", true, {}, false },
        { "a top-level array", "[" + storeWith() + "]", true, {}, false },
        { "a top-level string", R"("savedCredModels")", true, {}, false },
        { "nested 100,000 levels deep", nested(100000), true, {}, false },
        { "a record nested 100,000 levels deep", storeWith("\"" + badRecord + "\":" + nested(100000)), true, {}, false },
        { "invalid UTF-8 in a password", storeWith("\"" + badRecord + R"(":{"username":"eve","password":"\xff\xfe","url":"https://evil.test/"})"), true, {}, false },
        { "a number too large to read", storeWith("\"" + badRecord + R"(":{"username":"eve","password":1e400,"url":"https://evil.test/"})"), true, {}, false },
        { "a record that is a number", storeWith("\"" + badRecord + "\":42"), false, { "alice", "bob" }, true },
        { "a record that is null", storeWith("\"" + badRecord + "\":null"), false, { "alice", "bob" }, true },
        { "a member of the wrong type", storeWith("\"" + badRecord + R"(":{"username":"eve","password":["00"],"url":"https://evil.test/"})"), false, { "alice", "bob" }, true },
        { "a huge integer as a password", storeWith("\"" + badRecord + R"(":{"username":"eve","password":123456789012345678901234567890,"url":"https://evil.test/"})"), false, { "alice", "bob" }, true },
        { "a record missing its URL", storeWith("\"" + badRecord + R"(":{"username":"eve","password":"00"})"), false, { "alice", "bob" }, true },
        { "no table", R"({"NSWindow Frame":"1 2 3 4"})", false, {}, false },
        { "an empty file", "", false, {}, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // Copies set aside by the row before would otherwise be counted in this one.
        std::filesystem::remove_all(folder());
        writeStore(row.contents);

        auto vault = openVault();
        EXPECT_EQ(userNames(vault->allSavedCredentialsAndReturnError()), row.loaded);
        auto copies = asideCopies();
        if (row.movedAside) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(KVAtomicFile::read(copies[0]), row.contents);
            struct stat status {};
            ASSERT_EQ(::stat(copies[0].c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0600u);
            EXPECT_FALSE(std::filesystem::exists(storePath()));
        } else {
            EXPECT_TRUE(copies.empty());
            EXPECT_EQ(storeBytes(), row.contents);
        }

        ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "carol", "https://example.net/"));
        auto written = nlohmann::json::parse(storeBytes().value_or("{}"));
        if (row.keepsBadRecord) {
            auto original = nlohmann::json::parse(row.contents);
            EXPECT_EQ(written["savedCredModels"][badRecord], original["savedCredModels"][badRecord]);
        } else {
            EXPECT_FALSE(written["savedCredModels"].contains(badRecord));
        }

        // What a restart finds: the good records and the new one, and no second copy aside.
        std::vector<std::string> expected = row.loaded;
        expected.push_back("carol");
        std::sort(expected.begin(), expected.end());
        auto restarted = openVault();
        EXPECT_EQ(userNames(restarted->allSavedCredentialsAndReturnError()), expected);
        EXPECT_EQ(asideCopies().size(), copies.size());
        EXPECT_EQ(restarted->passwordForSavedFor("carol", "https://example.net/"), sealedOne);
    }
}

TEST_F(KVTarvoKeychainManagerDamageTest, AnUnreadableRecordIsReplacedOnlyByASaveOfItsOwnKey)
{
    const std::string eve = R"("evil.test_https_eve":{"username":"eve","password":7,"url":"https://evil.test/"})";
    writeStore(storeWith(eve));
    auto vault = openVault();
    // This delete and the save after it both rewrite the store and must carry eve's unreadable
    // record along. The save has the same user name but the key other.test_https_eve.
    ASSERT_TRUE(vault->deleteCredentialsForSavedFor("alice", "https://example.com/"));
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "eve", "https://other.test/"));
    EXPECT_EQ(nlohmann::json::parse(*storeBytes())["savedCredModels"]["evil.test_https_eve"]["password"], 7);

    // The path is not part of the key, so this save meets evil.test_https_eve and takes the place
    // of the unreadable record.
    ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedTwo, "eve", "https://evil.test/new"));
    auto restarted = openVault();
    EXPECT_EQ(restarted->passwordForSavedFor("eve", "https://evil.test/"), sealedTwo);
    EXPECT_EQ(userNames(restarted->allSavedCredentialsAndReturnError()), (std::vector<std::string> { "bob", "eve", "eve" }));
}

TEST_F(KVTarvoKeychainManagerDamageTest, AChangeThatCannotBeWrittenAnswersFalseAndIsUndone)
{
    // Listed by user name, as everyChangeFails compares. Eve is absent, because an unreadable
    // record is kept for writing but not listed.
    const std::vector<Credentials> before = {
        Credentials("alice", sealedOne, "https://example.com/login"),
        Credentials("bob", sealedTwo, "https://example.org:8443/"),
    };
    // An unreadable record must come back too when a change of its key is undone.
    const std::string eve = R"("evil.test_https_eve":{"username":"eve","password":7,"url":"https://evil.test/"})";

    enum class Breakage { directoryInPlace, readOnlyFolder, fullDisk };
    const struct {
        const char* kind;
        Breakage breakage;
    } rows[] = {
        { "a directory in place of the file", Breakage::directoryInPlace },
        { "a read-only folder", Breakage::readOnlyFolder },
        { "a full disk", Breakage::fullDisk },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        std::filesystem::remove_all(folder());
        writeStore(storeWith(eve));
        std::string stored = *storeBytes();
        auto vault = openVault();
        // True when the save is refused. Its key is that of the unreadable record, which would
        // otherwise be replaced.
        auto tryEve = [&] { return !vault->saveCredentialsUserNameFor(sealedOne, "eve", "https://evil.test/"); };

        switch (row.breakage) {
        case Breakage::directoryInPlace: {
            // A file cannot be renamed over a directory, so the last step of an atomic write
            // fails. The real store waits under another name and comes back for the byte
            // comparison after the switch.
            std::filesystem::rename(storePath(), storePath() + ".kept");
            std::filesystem::create_directory(storePath());
            EXPECT_EQ(everyChangeFails(*vault, before), "");
            EXPECT_TRUE(tryEve());
            EXPECT_TRUE(std::filesystem::is_directory(storePath()));
            std::filesystem::remove(storePath());
            std::filesystem::rename(storePath() + ".kept", storePath());
            break;
        }
        case Breakage::readOnlyFolder: {
            TestReadOnlyFolder readOnly(folder());
            ASSERT_TRUE(readOnly.holds()) << "the folder could not be made read-only";
            EXPECT_EQ(everyChangeFails(*vault, before), "");
            EXPECT_TRUE(tryEve());
            break;
        }
        case Breakage::fullDisk:
            // Half the stored size is less than the store needs even with bob deleted, so a
            // rewrite cannot fit. The child process works on its own copy of the vault, and its
            // answer comes back as one bool.
            EXPECT_TRUE(testRunWithFileSizeLimit(stored.size() / 2, [&] { return everyChangeFails(*vault, before).empty() && tryEve(); }));
            break;
        }
        EXPECT_EQ(storeBytes(), stored);

        // Once the store can be written again, the next change writes the table as it was plus
        // that change, the unreadable record included.
        ASSERT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "carol", "https://example.net/"));
        auto table = nlohmann::json::parse(*storeBytes())["savedCredModels"];
        EXPECT_EQ(table.size(), 4u);
        EXPECT_EQ(table["evil.test_https_eve"]["password"], 7);
        EXPECT_EQ(openVault()->passwordForSavedFor("alice", "https://example.com/"), sealedOne);
    }
}

TEST_F(KVTarvoKeychainManagerDamageTest, TextJsonCannotCarryIsRefusedAndLeavesTheTableAsItWas)
{
    writeStore(storeWith());
    std::string stored = *storeBytes();
    auto vault = openVault();
    // Neither text is valid UTF-8: ff never occurs in it, and c3 needs a byte after it. The first
    // call would replace alice's record and the second add one, so both ways of undoing are
    // covered.
    EXPECT_FALSE(vault->saveCredentialsUserNameFor("\xff\xfe", "alice", "https://example.com/"));
    EXPECT_FALSE(vault->saveCredentialsUserNameFor(sealedOne, "bad\xc3", "https://example.com/"));
    EXPECT_EQ(vault->passwordForSavedFor("alice", "https://example.com/"), sealedOne);
    EXPECT_EQ(vault->passwordForSavedFor("bad\xc3", "https://example.com/"), std::nullopt);
    EXPECT_EQ(vault->allSavedCredentialsAndReturnError().size(), 2u);
    EXPECT_EQ(storeBytes(), stored);
}

TEST_F(KVTarvoKeychainManagerDamageTest, AnUnreadableStoreThatCannotBeMovedAsideIsNeverWrittenOver)
{
    // 60 characters end inside alice's key, so nothing of the table can be read.
    const std::string damaged = storeWith().substr(0, 60);
    writeStore(damaged);
    {
        // The rename that moves the store aside needs a writable folder, so the load finds a
        // damaged file and has to leave it there.
        TestReadOnlyFolder readOnly(folder());
        ASSERT_TRUE(readOnly.holds()) << "the folder could not be made read-only";
        auto vault = openVault();
        EXPECT_TRUE(vault->allSavedCredentialsAndReturnError().empty());
        // Released while the same vault lives on, so the refusals below come from what it
        // remembers and not from the folder.
        readOnly.release();
        // Writable again, but this process never learnt what the file holds.
        EXPECT_FALSE(vault->saveCredentialsUserNameFor(sealedOne, "carol", "https://example.net/"));
        EXPECT_FALSE(vault->deleteCredentialsForSavedFor("alice", "https://example.com/"));
        EXPECT_EQ(storeBytes(), damaged);
        EXPECT_TRUE(asideCopies().empty());
    }
    // The next start can move it aside, and saves again.
    auto vault = openVault();
    ASSERT_EQ(asideCopies().size(), 1u);
    EXPECT_EQ(KVAtomicFile::read(asideCopies()[0]), damaged);
    EXPECT_TRUE(vault->saveCredentialsUserNameFor(sealedOne, "carol", "https://example.net/"));
}

TEST_F(KVTarvoKeychainManagerDamageTest, FirstLoadRemovesOnlyTheAsideFilesOfKilledWrites)
{
    writeStore(storeWith());
    // The name of an aside file is a dot, the store's name, a dot and six letters or digits. The
    // names in the second list miss that pattern in length, file or leading dot.
    const std::string abandoned[] = { ".preferences.json.a1B2c3", ".preferences.json.XXXXXX" };
    const std::string others[] = {
        ".preferences.json.a1B2c",      // not a name a write makes
        ".preferences.json.a1B2c3d",
        ".cipher.conf.a1B2c3",          // another file's
        "preferences.json.a1B2c3",
        "preferences.json.unreadable-20240101T000000Z",
    };
    for (const auto& name : abandoned)
        ASSERT_TRUE(KVAtomicFile::write(folder() + "/" + name, storeWith()));
    for (const auto& name : others)
        ASSERT_TRUE(KVAtomicFile::write(folder() + "/" + name, "kept"));
    // A write still running in another process holds its aside file locked.
    std::string running = folder() + "/.preferences.json.Zz9Yy8";
    ASSERT_TRUE(KVAtomicFile::write(running, storeWith()));
    // A flock lock belongs to the open file and not to the process, so this separate open
    // conflicts with a lock the vault tries, just as another process would.
    int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The lock has to last through the load, since closing the descriptor drops it.
    auto vault = openVault();
    ::close(held);
    for (const auto& name : abandoned)
        EXPECT_FALSE(std::filesystem::exists(folder() + "/" + name)) << name;
    for (const auto& name : others)
        EXPECT_EQ(KVAtomicFile::read(folder() + "/" + name), "kept") << name;
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_EQ(userNames(vault->allSavedCredentialsAndReturnError()), (std::vector<std::string> { "alice", "bob" }));
}
