/*
 * Runs one set of failure tests over all the stores that keep user data, so that they treat a
 * damaged file alike. Each row of storeKinds tells how to open a store, how to change and save it,
 * and how to check the change from a fresh store. The tests put damage, a folder or leftover files
 * where the store expects its file, open it, and look at the defaults, the log and the folder. The
 * last two tests go below the stores, to KVAtomicFile, KVFileManager and KVManager, and check the
 * guards and error texts directly. A new store is covered by all the shared tests once it has a
 * row.
 */
#include "TestLogCapture.h"
#include "TestTemporaryHome.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/page/KVStylesManager.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVManager.h"
#include "logic/stores/KVRestoreManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVShortcutManager.h"
#include "logic/stores/KVUpdateManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "logic/stores/KVWebPageZoomManager.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <iostream>
#include <regex>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One store opened on a file: whether it started from its defaults, and how to change one of its
// values and save.
struct OpenedStore {
    // Worked out right after opening, before anything is changed, so it describes what loading
    // alone produced.
    bool holdsDefaults = false;
    // The closure holds the store through a shared pointer, so the store lives as long as this
    // object does.
    std::function<void()> changeAndSave;
};

// Every store and reader of a file the user's data lives in, each driven through its own class.
struct StoreKind {
    // The name also decides what the copy of a damaged file and its leftover write files are
    // called, so the tests build those names from it.
    const char* fileName;
    std::function<OpenedStore(const TestTemporaryHome& home, const std::string& path)> open;
    // Whether the store opened afresh on `path` holds what changeAndSave set.
    std::function<bool(const TestTemporaryHome& home, const std::string& path)> holdsChange;
};

// The behaviour store needs user defaults besides its own file. They go under the config home,
// away from the path being damaged, so the test affects one file at a time.
std::string defaultsPathIn(const TestTemporaryHome& home)
{
    return home.configHome() + "/com.sitewrap.Test/defaults.json";
}

template<class Store>
std::shared_ptr<Store> share(std::unique_ptr<Store> store)
{
    // std::function accepts only closures that can be copied, and one that captures a unique_ptr
    // cannot be. Turning the pointer into a shared one lets changeAndSave own the store.
    return std::shared_ptr<Store>(std::move(store));
}

std::vector<StoreKind> storeKinds()
{
    // The last function of each row builds a new store on the path, so it can see only what
    // reached the disk, not what the first store still has in memory.
    return {
        { "settings.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = std::make_shared<KVSettingsManager>(path);
              // Compared as a whole document, so even one key taken over from a damaged file would
              // show.
              return OpenedStore { store->settings() == nlohmann::json::object(), [store] {
                                      store->setHideTitle(true);
                                      store->saveSettings();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) { return KVSettingsManager(path).hideTitle(); } },
        { "behavior.json",
          [](const TestTemporaryHome& home, const std::string& path) {
              // The closure below captures the defaults as well, which keeps them alive as long as
              // the store that was given them.
              auto defaults = std::make_shared<KVUserDefaults>(defaultsPathIn(home));
              auto store = share(KVManager::create<KVBehaviorManager>(path, *defaults));
              // One setting is off by default and the other on, so a store that answered false to
              // everything would not pass.
              return OpenedStore { !store->restoreWindowsAndTabs() && store->autoFillandSavePassword(), [store, defaults] {
                                      store->setRestoreWindowsAndTabs(true);
                                      store->save();
                                  } };
          },
          [](const TestTemporaryHome& home, const std::string& path) {
              KVUserDefaults defaults(defaultsPathIn(home));
              return KVManager::create<KVBehaviorManager>(path, defaults)->restoreWindowsAndTabs();
          } },
        { "restore.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = share(KVManager::create<KVRestoreManager>(path));
              return OpenedStore { store->windowKeys().empty(), [store] {
                                      store->addUrlsForKey({ "https://a.example/" }, KVRestoreManager::windowKey(0));
                                      store->save();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              // A missing window and a different list both compare unequal to the expected list,
              // so one comparison covers both.
              return KVManager::create<KVRestoreManager>(path)->getUrlsForKey(KVRestoreManager::windowKey(0))
                  == std::vector<std::string> { "https://a.example/" };
          } },
        { "bookmark.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = share(KVManager::create<KVBookmarksManager>(path));
              return OpenedStore { store->json() == nlohmann::json::object(), [store] {
                                      store->addBookMarkForUrl("Home", "https://a.example/");
                                      store->save();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVManager::create<KVBookmarksManager>(path)->getUrlByName("Home") == "https://a.example/";
          } },
        { "history.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = share(KVManager::create<KVHistoryManager>(path));
              return OpenedStore { store->json() == nlohmann::json::object(), [store] {
                                      store->addUrlWithNameForDate("https://a.example/", "A", "2026-01-01 10:00:00Z T");
                                      store->save();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVManager::create<KVHistoryManager>(path)->getUrlByName("A") == "https://a.example/";
          } },
        { "webpagezoom.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = share(KVManager::create<KVWebPageZoomManager>(path));
              return OpenedStore { store->zoomValue() == 1.0, [store] {
                                      store->setZoomValue(1.5);
                                      store->save();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVManager::create<KVWebPageZoomManager>(path)->zoomValue() == 1.5;
          } },
        { "shortcuts.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = share(KVManager::create<KVShortcutManager>(path));
              return OpenedStore { store->shortcuts().empty(), [store] {
                                      store->setShortCutForUrl("a", "https://a.example/");
                                      store->save();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVManager::create<KVShortcutManager>(path)->findUrlForShortcut("a") == "https://a.example/";
          } },
        { "whitelist.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = std::make_shared<KVWhiteListManager>(path);
              // A whitelist at its defaults has no patterns and lets everything through, so a
              // damaged file must not lock the user out of pages.
              return OpenedStore { store->allowAll() && store->patterns().empty(), [store] {
                                      store->addPattern("*a.example*");
                                      store->savePatterns();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVWhiteListManager(path).patterns() == std::vector<std::string> { "*a.example*" };
          } },
        { "userstyles.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = std::make_shared<KVStylesManager>(path);
              return OpenedStore { store->rulesArray().empty(), [store] {
                                      store->addRuleState("Dark", 1);
                                      store->saveJson();
                                  } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVStylesManager(path).rulesArray() == std::vector<std::string> { "Dark" };
          } },
        { "defaults.json",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = std::make_shared<KVUserDefaults>(path);
              // This store accepts arbitrary keys, so the test also asks for the marker key of the
              // damaged contents, which would be present if any of them had been taken over. The
              // setter is not followed by a save: it has to reach the disk by itself.
              return OpenedStore { !store->objectForKey("s3cr3t") && !store->objectForKey("DockBadge"),
                                   [store] { store->setObjectForKey(true, "DockBadge"); } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVUserDefaults(path).boolForKeyDefaultValue("DockBadge", false);
          } },
        { ".update",
          [](const TestTemporaryHome&, const std::string& path) {
              auto store = share(KVManager::create<KVUpdateManager>(path, "1.0.0"));
              // Adding the path writes the file without a separate save, and the version given at
              // creation is recorded beside it, as the check below expects.
              return OpenedStore { store->json() == nlohmann::json::object(), [store] { store->addUpdatePath("/apps/Mail.app"); } };
          },
          [](const TestTemporaryHome&, const std::string& path) {
              return KVManager::create<KVUpdateManager>(path, "1.0.0")->json() == nlohmann::json { { "/apps/Mail.app", "1.0.0" } };
          } },
    };
}

std::vector<fs::path> asideCopiesOf(const std::string& path)
{
    std::vector<fs::path> found;
    // Copies lie in the same folder as the file, under its full name and a suffix, as in
    // settings.json.unreadable-. The part after the dash is left open, so a copy with an
    // unexpected ending is still found and counted.
    std::string prefix = fs::path(path).filename().string() + ".unreadable-";
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path());
    }
    return found;
}

std::string escapedForRegex(const std::string& text)
{
    // The replacement is a literal backslash followed by the matched character, so settings.json
    // becomes settings\.json. Unescaped, the dot would match any character and the name check
    // would be looser than it looks.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string nestedArrays(int depth)
{
    // A depth of 3 gives [[[]]]. The text is built without recursion, so only the reader under
    // test meets the depth.
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// What a damaged file holds, and how it is put in place of the store's file.
struct Damage {
    const char* what;
    std::string contents;
    // Read and write for the owner, unless a row is about permissions.
    mode_t mode = 0600;
};

const std::vector<Damage>& damagedFiles()
{
    // The contents that can hold it carry the marker s3cr3t, which the test later searches for in
    // the log. The array and the string are valid JSON but not objects. The last row is a good
    // object that only its mode makes unreadable, so a store must not take a refused read for a
    // missing file.
    static const std::vector<Damage> damages {
        { "truncated", R"({"s3cr3t": [1, 2, {"a": )" },
        { "top level an array of numbers", "[1, 2]" },
        { "top level a string", R"("s3cr3t")" },
        { "invalid UTF-8", "{\"s3cr3t\": \"\xff\xfe\"}" },
        { "nested 100,000 levels deep", "{\"s3cr3t\": " + nestedArrays(100000) + "}" },
        { "unreadable mode 000", R"({"s3cr3t": true})", 0000 },
    };
    return damages;
}

} // namespace

TEST(KVStoreFiles, AnUnreadableFileIsMovedAsideWithItsBytesAndTheStoreStartsFromItsDefaults)
{
    // Eleven stores and six kinds of damage make 66 combinations, and the trace below names the
    // one that failed.
    for (const auto& kind : storeKinds()) {
        for (const auto& damage : damagedFiles()) {
            SCOPED_TRACE(std::string(kind.fileName) + ", " + damage.what);
            if (damage.mode == 0000 && ::geteuid() == 0) {
                // Root reads any file whatever its mode, so the file would simply be read.
                std::cout << "[  SKIPPED ROW ] " << kind.fileName << ", " << damage.what << ": root ignores file modes\n";
                continue;
            }
            // A new home for each combination keeps copies from earlier rounds out of the count.
            TestTemporaryHome home;
            std::string path = home.path() + "/" + kind.fileName;
            ASSERT_TRUE(KVAtomicFile::write(path, damage.contents, damage.mode));
            // Capture starts before the store is opened, because the message is logged while
            // loading.
            TestLogCapture log("Sitewrap-stores");

            OpenedStore store = kind.open(home, path);

            EXPECT_TRUE(store.holdsDefaults);
            auto copies = asideCopiesOf(path);
            // This one is an assertion that stops the test, since the lines below use the first
            // copy without checking again.
            ASSERT_EQ(copies.size(), 1u);
            // The ending is a date and time of day, as in 20260101T100000Z. The whole name must
            // match, so extra characters after it fail too.
            EXPECT_TRUE(std::regex_match(copies[0].filename().string(),
                                         std::regex(escapedForRegex(kind.fileName) + "\\.unreadable-\\d{8}T\\d{6}Z")))
                << copies[0];
            // Logged with where the bytes went, and without the bytes themselves.
            EXPECT_EQ(log.count("it is kept as " + copies[0].string()), 1u) << ::testing::PrintToString(log.lines());
            EXPECT_EQ(log.count("s3cr3t"), 0u);
            struct stat status {};
            ASSERT_EQ(::stat(copies[0].c_str(), &status), 0);
            // The mask drops the file type and keeps the permission bits. The copy has to be 0600
            // even when the damaged file had mode 000, otherwise the user could not open what was
            // kept for them, and the read below would fail as well.
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            EXPECT_EQ(KVAtomicFile::read(copies[0].string()), damage.contents);

            store.changeAndSave();
            // Moving the damaged file away must leave the path usable: a normal save follows, and
            // a second store reads it back.
            EXPECT_TRUE(kind.holdsChange(home, path));
            // The fresh file is the only one moved or written: the copy is still the user's bytes.
            EXPECT_EQ(asideCopiesOf(path).size(), 1u);
            EXPECT_EQ(KVAtomicFile::read(copies[0].string()), damage.contents);
        }
    }
}

TEST(KVStoreFiles, AFolderInPlaceOfTheFileIsLeftAloneAndTheSaveReportsItsFailure)
{
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.fileName);
        TestTemporaryHome home;
        std::string path = home.path() + "/" + kind.fileName;
        fs::create_directory(path);
        // The file inside makes the folder non-empty and gives the test something to compare
        // afterwards.
        ASSERT_TRUE(KVAtomicFile::write(path + "/inside", "something of the user's"));
        TestLogCapture log("Sitewrap-stores");

        OpenedStore store = kind.open(home, path);
        EXPECT_TRUE(store.holdsDefaults);
        // The save cannot put a file where a folder stands. It has to leave the folder alone and
        // say so in the log, as the checks below require.
        store.changeAndSave();

        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(KVAtomicFile::read(path + "/inside"), "something of the user's");
        EXPECT_TRUE(asideCopiesOf(path).empty());
        // At least one message is asked for, not exactly one, so a store may report the same
        // obstacle more than once.
        EXPECT_GE(log.count("cannot replace " + path), 1u) << ::testing::PrintToString(log.lines());
    }
}

TEST(KVStoreFiles, AFirstLoadRemovesOnlyTheAbandonedAsideFilesOfItsOwnFile)
{
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.fileName);
        TestTemporaryHome home;
        std::string path = home.path() + "/" + kind.fileName;
        std::string name = kind.fileName;
        // A leftover from an interrupted write is named with a dot, the full file name, another
        // dot and six characters. Each of the kept names below breaks that pattern in one place.
        const std::string abandoned = home.path() + "/." + name + ".a1B2c3";
        const std::vector<std::string> kept {
            home.path() + "/.other.json.a1B2c3",        // another file's
            home.path() + "/." + name + ".a1B2c3d",     // not an aside name: seven characters
            home.path() + "/" + name + ".a1B2c3",       // not hidden
            home.path() + "/." + name + ".unreadable",  // not an aside name either
        };
        for (const auto& file : kept)
            ASSERT_TRUE(KVAtomicFile::write(file, "{}"));
        ASSERT_TRUE(KVAtomicFile::write(abandoned, "{\"a copy\": true}"));
        // A write still running in another process holds its aside file locked.
        const std::string inProgress = home.path() + "/." + name + ".LoCkEd";
        ASSERT_TRUE(KVAtomicFile::write(inProgress, "{}"));
        // A flock lock belongs to the open file description, not to the process. A second open of
        // the same file by the store therefore meets the lock just as it would if another process
        // held it.
        int lockFd = ::open(inProgress.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lockFd, 0);
        ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

        // The result is dropped, because loading alone has to do the cleaning.
        kind.open(home, path);

        EXPECT_FALSE(fs::exists(abandoned));
        EXPECT_TRUE(fs::exists(inProgress));
        for (const auto& file : kept)
            EXPECT_TRUE(fs::exists(file)) << file;
        ::close(lockFd);
    }
}

TEST(KVStoreFiles, AFileReplacedAfterItWasReadIsNotMovedAside)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/history.json";
    ASSERT_TRUE(KVAtomicFile::write(path, "not json"));
    KVAtomicFile::Identity identity;
    // The identity records which file these bytes came from, so that a later move can tell whether
    // the same file is still at the path.
    ASSERT_TRUE(KVAtomicFile::read(path, &identity));
    // Another process saves a good file in the meantime.
    ASSERT_TRUE(KVAtomicFile::write(path, R"({"A":{"url":"https://a.example/"}})"));

    // Without this comparison the move would take away the good file that was saved in between,
    // and the other process's history would be lost.
    EXPECT_EQ(KVAtomicFile::moveAside(path, &identity), std::nullopt);
    EXPECT_EQ(KVAtomicFile::read(path), R"({"A":{"url":"https://a.example/"}})");
    EXPECT_TRUE(asideCopiesOf(path).empty());

    // Without a newer file in the way the same call moves it, and never over an earlier copy.
    ASSERT_TRUE(KVAtomicFile::write(path, "not json either"));
    // Reading again renews the identity. The old one belongs to a file that is no longer there,
    // and the move would be refused.
    ASSERT_TRUE(KVAtomicFile::read(path, &identity));
    auto first = KVAtomicFile::moveAside(path, &identity);
    ASSERT_TRUE(first);
    ASSERT_TRUE(KVAtomicFile::write(path, "a third unreadable file"));
    // Called without an identity, the move takes whatever is at the path.
    auto second = KVAtomicFile::moveAside(path);
    ASSERT_TRUE(second);
    // Both moves can fall within the same second, and the time in the name has no finer unit, so
    // the names must still be kept apart or the second copy would replace the first.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(KVAtomicFile::read(*first), "not json either");
    EXPECT_EQ(KVAtomicFile::read(*second), "a third unreadable file");
}

namespace {

// The error a failed file operation answered, or none when it succeeded.
template<class T>
std::optional<KVError> failureOf(const KVResult<T>& result)
{
    // The operations succeed with different types. Reducing each result to an optional error lets
    // one table hold them all, and error() is asked for only once the result is known to have
    // failed.
    if (result)
        return std::nullopt;
    return result.error();
}

} // namespace

TEST(KVStoreFiles, EachFailureSaysWhyAndCarriesTheSystemsCause)
{
    TestTemporaryHome home;
    const std::string missing = home.path() + "/missing.json";
    const std::string plainFile = home.path() + "/plain";
    const std::string empty = home.path() + "/empty.json";
    const std::string damaged = home.path() + "/damaged.json";
    const std::string replaced = home.path() + "/replaced.json";
    ASSERT_TRUE(KVAtomicFile::write(plainFile, "a file, not a folder"));
    ASSERT_TRUE(KVAtomicFile::write(empty, ""));
    ASSERT_TRUE(KVAtomicFile::write(damaged, "{ not json"));
    ASSERT_TRUE(KVAtomicFile::write(replaced, "first"));
    // The identity is taken from the first contents and the file is then written again, so the
    // path now holds a file this identity does not describe.
    KVAtomicFile::Identity firstCopy;
    ASSERT_TRUE(KVAtomicFile::read(replaced, &firstCopy));
    ASSERT_TRUE(KVAtomicFile::write(replaced, "second"));

    struct Row {
        const char* name;
        // The attempt is kept as a function and run in the loop, so it happens under the trace
        // that names its row. The closures refer to the paths above, which outlive the table.
        std::function<std::optional<KVError>()> attempt;
        long code; // the errno the system answered; 0 for a failure of the program's own
        std::string says;
    };
    // ENOTDIR differs from ENOENT in what is wrong: in that row a plain file stands where the path
    // needs a folder. The code is 0 where the system reported nothing and the program itself
    // refused, as with a replaced, empty or unparsable file.
    const std::vector<Row> rows {
        { "read a missing file", [&] { return failureOf(KVAtomicFile::read(missing)); }, ENOENT, "cannot open " + missing },
        { "write into a missing folder", [&] { return failureOf(KVAtomicFile::write(missing + "/inside", "x")); }, ENOENT,
          "cannot create a file beside " + missing + "/inside" },
        { "move a missing file aside", [&] { return failureOf(KVAtomicFile::moveAside(missing)); }, ENOENT,
          "cannot move aside " + missing },
        { "move aside a file replaced since it was read", [&] { return failureOf(KVAtomicFile::moveAside(replaced, &firstCopy)); },
          0, "it was replaced before it could be moved aside: " + replaced },
        { "create a folder below a file", [&] { return failureOf(KVFileManager::createFolder(plainFile + "/below")); }, ENOTDIR,
          "cannot create " + plainFile + "/below" },
        { "read a missing store file", [&] { return failureOf(KVManager::readObjectFile(missing)); }, ENOENT,
          "cannot open " + missing },
        { "read an empty store file", [&] { return failureOf(KVManager::readObjectFile(empty)); }, 0, empty + " is empty" },
        { "read a store file that is not JSON", [&] { return failureOf(KVManager::readObjectFile(damaged)); }, 0,
          damaged + " cannot be read: " },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto failure = row.attempt();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->domain, KVError::koveDomain);
        EXPECT_EQ(failure->code, row.code);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The rest of the text, such as the parser's own words after "cannot be read: ",
        // is left open.
        EXPECT_EQ(failure->description.rfind(row.says, 0), 0u) << failure->description;
    }
    // The refused move must have left the newer contents in place.
    EXPECT_EQ(KVAtomicFile::read(replaced), "second");
}
