/*
 * Puts the helper in front of damaged, unwritable or half-written stores and compares its answers,
 * the files in its folder and what a new process reads afterwards. The functions at the top build
 * valid store text by hand, with passwords enciphered as the helper does it, and find leftover
 * files by their name patterns. Tests change the disk, let a request start the helper, and kill it
 * to check that memory and file agree. The last test needs no damage: it checks where one site
 * ends and another begins.
 */
#include "TarvoHelperTestService.h"

#include "TarvoHelper/EncryptionKeys.h"
#include "TarvoHelper/KVTarvoKeychainManager.h"
#include "TarvoHelper/TarvoCipherSettings.h"
#include "TarvoHelper/TarvoHelperString.h"
#include "TestReadOnlyFolder.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

// The real helper on a private bus, given stores a crash, a full disk or a careless hand left
// behind: what it answers, what it keeps, and what a restart finds.

namespace {

using Record = TarvoHelperTestService::Record;

std::string folderOf(const TarvoHelperTestService& service)
{
    return std::filesystem::path(service.storePath()).parent_path().string();
}

// The error code keeps a missing folder from throwing; it simply gives no files. The pattern must
// match the whole file name, not a part of it.
std::vector<std::string> filesMatching(const std::string& folder, const std::regex& name)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (std::regex_match(entry.path().filename().string(), name))
            found.push_back(entry.path().string());
    }
    return found;
}

std::vector<std::string> unreadableCopies(const TarvoHelperTestService& service)
{
    // A moved store carries a timestamp of eight digits, a T, six digits and a Z, with an optional
    // number at the end.
    static const std::regex name(R"(preferences\.json\.unreadable-\d{8}T\d{6}Z(-\d+)?)");
    return filesMatching(folderOf(service), name);
}

// What a write leaves beside the store until its rename.
std::vector<std::string> unfinishedWrites(const TarvoHelperTestService& service)
{
    static const std::regex name(R"(\.preferences\.json\.[A-Za-z0-9]{6})");
    return filesMatching(folderOf(service), name);
}

std::string sealed(const std::string& password)
{
    // Default settings are enough because no test here writes a cipher settings file, so the
    // helper falls back on the same texts.
    TarvoCipherSettings settings;
    return TarvoHelperString::encrypt(password, EncryptionKeys::forUser(EncryptionKeys::currentLoginName(),
                                                                        EncryptionKeys::hardwareIdentifier(settings.hardwareIdentifierFallback()), settings));
}

std::string member(const std::string& user, const std::string& password, const std::string& url)
{
    // Gives one "key":{...} pair without outer braces, so that callers can join several with
    // commas. The key comes from the helper's own function, and the URL must name a site, since
    // the optional is used unchecked.
    return nlohmann::json(*KVTarvoKeychainManager::recordKey(user, url)).dump() + ":"
        + nlohmann::json { { "username", user }, { "password", sealed(password) }, { "url", url } }.dump();
}

void restartOnNextRequest(const TarvoHelperTestService& service)
{
    // Killing asserts that a helper is running, and before the first row none is, so the question
    // comes first.
    if (service.helperRunning())
        service.killHelper();
}

} // namespace

TEST(TarvoHelper, ADamagedStoreIsKeptAsideOrReadAroundAndTheHelperStaysUp)
{
    TarvoHelperTestService service;
    const std::string good = member("alice", "alice-pw", "https://example.com/login") + "," + member("bob", "bob-pw", "https://example.org:8443/");
    const std::string full = R"({"savedCredModels":{)" + good + "}}";
    const std::vector<Record> goodRecords = { { "alice", "alice-pw", "https://example.com/login" }, { "bob", "bob-pw", "https://example.org:8443/" } };
    const Record carol = { "carol", "carol-pw", "https://example.net/" };

    // Stores whose structure cannot be read are moved aside whole and served as empty. A single
    // bad record is skipped while its neighbours are served, and a directory in the file's place
    // is left where it is.
    const struct {
        const char* kind;
        std::optional<std::string> contents; // none: a directory in place of the file
        bool movedAside;
        std::vector<Record> served;
    } rows[] = {
        { "truncated", full.substr(0, full.size() / 2), true, {} },
        { "a string where the table belongs", R"({"savedCredModels":"alice"})", true, {} },
        { "a top-level array", "[" + full + "]", true, {} },
        { "nested 100,000 levels deep", std::string(100000, '[') + std::string(100000, ']'), true, {} },
        { "a member nested 100,000 levels deep", R"({"flags":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"savedCredModels":{)" + good + "}}", true, {} },
        { "invalid UTF-8", R"({"savedCredModels":{)" + good + R"(,"x_https_eve":{"username":"\xff","password":"00","url":"https://x/"}}})", true, {} },
        { "one unreadable record among good ones", R"({"savedCredModels":{)" + good + R"(,"x_https_eve":{"username":"eve","password":12,"url":"https://x/"}}})", false, goodRecords },
        { "a directory in place of the file", std::nullopt, false, {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        restartOnNextRequest(service);
        // The helper is gone by now, so nothing is changed under a running process. Removing the
        // whole folder also clears the copies of earlier rows, so the count below belongs to this
        // row.
        std::filesystem::remove_all(folderOf(service));
        ASSERT_TRUE(KVFileManager::createFolder(folderOf(service)));
        if (row.contents)
            ASSERT_TRUE(KVAtomicFile::write(service.storePath(), *row.contents));
        else
            ASSERT_TRUE(std::filesystem::create_directory(service.storePath()));

        EXPECT_EQ(service.all(), row.served);
        // Of the two good records just alice's is for example.com; bob's is for example.org, hence
        // one and not two.
        EXPECT_EQ(service.savedFor("https://example.com/").size(), row.served.empty() ? 0u : 1u);
        auto pid = service.helperPid();
        auto copies = unreadableCopies(service);
        // Asserted, not merely expected, because the first copy is indexed right below.
        ASSERT_EQ(copies.size(), row.movedAside ? 1u : 0u);
        if (row.movedAside) {
            EXPECT_EQ(KVAtomicFile::read(copies[0]), row.contents);
        } else if (row.contents) {
            // Reading around a bad record must not rewrite the file; that waits for a save.
            EXPECT_EQ(KVAtomicFile::read(service.storePath()), row.contents);
        }

        bool writable = row.contents.has_value();
        // The record holds user, password, URL, while a save takes the password first, hence the
        // swapped indexes. With a directory in the way the save must answer false.
        EXPECT_EQ(service.save(std::get<1>(carol), std::get<0>(carol), std::get<2>(carol)), writable);
        EXPECT_EQ(service.helperPid(), pid) << "the helper died on a save";

        auto expected = row.served;
        if (writable)
            expected.push_back(carol);
        std::sort(expected.begin(), expected.end());
        // The new process has just the disk to go by, so this shows that the save after the damage
        // was really stored.
        service.killHelper();
        EXPECT_EQ(service.all(), expected);
        // The restart must not set aside the store that the save has just written, so the number
        // of copies stays as it was.
        EXPECT_EQ(unreadableCopies(service).size(), copies.size());
        if (!row.movedAside && writable) {
            auto table = nlohmann::json::parse(KVAtomicFile::read(service.storePath()).value_or("{}"))["savedCredModels"];
            // Just the row with one bad record gets here. Its password is still the number 12, so
            // saving carol kept a record the helper itself could not serve.
            EXPECT_EQ(table["x_https_eve"]["password"], 12) << "the unreadable record was not written back";
        }
    }
}

TEST(TarvoHelper, ASaveIntoAReadOnlyFolderAnswersFalseAndChangesNothing)
{
    TarvoHelperTestService service;
    ASSERT_TRUE(service.save("alice-pw", "alice", "https://example.com/"));
    ASSERT_TRUE(service.save("bob-pw", "bob", "https://example.org/"));
    auto before = service.all();
    auto stored = KVAtomicFile::read(service.storePath());

    {
        TestReadOnlyFolder readOnly(folderOf(service));
        // In a folder that still took writes, the calls below would change the store and fail for
        // the wrong reason.
        ASSERT_TRUE(readOnly.holds()) << "the folder could not be made read-only";
        // A new record, two ways of changing an old one, and a removal: each must report the
        // failed write.
        EXPECT_FALSE(service.save("carol-pw", "carol", "https://example.net/"));
        EXPECT_FALSE(service.update("changed", "alice", "https://example.com/"));
        EXPECT_FALSE(service.save("changed", "alice", "https://example.com/other"));
        EXPECT_FALSE(service.remove("bob", "https://example.org/"));
        // The same process is still answering, so a change that could not be written must not
        // linger in what it serves either.
        EXPECT_EQ(service.all(), before);
        EXPECT_EQ(service.passwordFor("alice", "https://example.com/"), "alice-pw");
        EXPECT_EQ(service.passwordFor("carol", "https://example.net/"), std::nullopt);
    }
    EXPECT_EQ(KVAtomicFile::read(service.storePath()), stored);
    service.killHelper();
    EXPECT_EQ(service.all(), before);
}

TEST(TarvoHelper, WritesOfAKilledHelperAreRemovedAtItsNextStartAndOtherFilesStay)
{
    TarvoHelperTestService service;
    // A store large enough that a save is still writing when the test sees its file appear.
    constexpr int records = 20000;
    std::string table;
    for (int index = 0; index < records; ++index) {
        std::string url = "https://site" + std::to_string(index) + ".test/";
        // A comma goes before every record but the first. With 512 characters per password, the
        // 20,000 records exceed 10 million characters, which makes each write take noticeable
        // time.
        table += (index ? "," : "") + nlohmann::json(*KVTarvoKeychainManager::recordKey("user", url)).dump() + ":"
            + nlohmann::json { { "username", "user" }, { "password", std::string(512, 'a') }, { "url", url } }.dump();
    }
    ASSERT_TRUE(KVFileManager::createFolder(folderOf(service)));
    ASSERT_TRUE(KVAtomicFile::write(service.storePath(), R"({"savedCredModels":{)" + table + "}}"));
    // Near misses of the temporary name: a suffix of five characters instead of six, another base
    // name, and no leading dot. A looser cleanup would delete them.
    const std::string others[] = { ".preferences.json.a1B2c", ".cipher.conf.a1B2c3", "preferences.json.a1B2c3" };
    for (const auto& name : others)
        ASSERT_TRUE(KVAtomicFile::write(folderOf(service) + "/" + name, "kept"));

    int killedMidWrite = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // The first request of a round starts the helper, which clears what the last kill left.
        ASSERT_EQ(service.savedFor("https://site1.test/").size(), 1u);
        EXPECT_TRUE(unfinishedWrites(service).empty());
        auto pid = service.helperPid();
        ASSERT_TRUE(pid);

        // No reply is awaited: the helper is killed while it writes.
        auto arguments = TarvoHelperTestService::strings({ "pw", "round" + std::to_string(round), "https://example.com/" });
        // Without a callback nobody handles a reply, and the call returns at once, leaving the
        // test free to watch the folder.
        g_dbus_connection_call(service.connection->gobj(), TarvoHelperProtocol::busName, TarvoHelperProtocol::objectPath,
                               TarvoHelperProtocol::interfaceName, TarvoHelperProtocol::saveCredentials, arguments.gobj(),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        // The kill is tried only once an unfinished file is seen, and its success ends the wait,
        // so the signal lands as soon as possible after the sighting.
        ASSERT_TRUE(testWaitUntil([&] { return !unfinishedWrites(service).empty() && ::kill(*pid, SIGKILL) == 0; }, TarvoHelperTestService::timeout))
            << "the helper never started writing";
        // The bus must have dropped the name first, or the next round's request could still go to
        // the dead process.
        ASSERT_TRUE(testWaitUntil([&] { return !service.helperRunning(); }, TarvoHelperTestService::timeout));
        // Looked at again after the death, because the rename may have come between the sighting
        // and the kill; such a round does not count.
        killedMidWrite += unfinishedWrites(service).empty() ? 0 : 1;
    }
    EXPECT_GT(killedMidWrite, 0) << "no kill landed while a write was unfinished";
    RecordProperty("killedMidWrite", killedMidWrite);

    // A save the kill came too late for has landed whole; none took anything with it.
    auto all = service.all();
    EXPECT_GE(all.size(), size_t(records));
    // Each of the five rounds saves under its own user name, so between none and five records may
    // have been added: 20,000 to 20,005.
    EXPECT_LE(all.size(), size_t(records) + 5);
    EXPECT_TRUE(unfinishedWrites(service).empty());
    for (const auto& name : others)
        EXPECT_EQ(KVAtomicFile::read(folderOf(service) + "/" + name), "kept") << name;
}

TEST(TarvoHelper, ASiteLookupAnswersOnlyTheRecordsOfThatSite)
{
    TarvoHelperTestService service;
    ASSERT_TRUE(service.save("gina-pw", "gina", "https://gmail.com/"));
    ASSERT_TRUE(service.save("mia-pw", "mia", "https://mail.com/"));
    ASSERT_TRUE(service.save("walt-pw", "walt", "https://www.mybank.com/"));
    // The user name imitates the start of a gmail.com key. The lookup below must go by the
    // record's site and not by text found inside its key.
    ASSERT_TRUE(service.save("eve-pw", "gmail.com_https_eve", "https://evil.test/"));
    ASSERT_TRUE(service.save("inbox-pw", "ina", "https://inbox.gmail.com/"));

    // As plain text "gmail.com" ends in "mail.com", but no dot separates the two, so it is not a
    // subdomain; "inbox.gmail.com" below is one of gmail.com.
    EXPECT_EQ(service.savedFor("https://mail.com/"), (std::vector<Record> { { "mia", "mia-pw", "https://mail.com/" } }));
    EXPECT_EQ(service.savedFor("https://gmail.com/x"), (std::vector<Record> {
                                                           { "gina", "gina-pw", "https://gmail.com/" },
                                                           { "ina", "inbox-pw", "https://inbox.gmail.com/" },
                                                       }));
    EXPECT_TRUE(service.savedFor("https://bank.com/").empty());
    // Several stored hosts do end in ".com", dot included, yet a bare top-level name must not
    // gather them.
    EXPECT_TRUE(service.savedFor("https://com/").empty());
}
