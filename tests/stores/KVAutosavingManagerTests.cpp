/*
 * Tests how the stores tell of changes and how they save: on a background thread, in order, at
 * quit and on destruction. The threaded tests use HeldHistory, which stops a write just before the
 * file so that more changes can pile up behind it. They set the hold before asking for a save,
 * wait until the write is held, then release it and wait for the save to end before reading the
 * file.
 */
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVRestoreManager.h"

#include <condition_variable>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// When the read yields nothing, this gives JSON null. Text that does not parse gives a discarded
// value instead of an exception, so a comparison fails and the test goes on.
nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

// A history whose writes the test can hold at the file, and which records every write: what it
// held, on which thread, and how many ran at once.
class HeldHistory : public KVHistoryManager {
public:
    using KVHistoryManager::KVHistoryManager;
    using KVAutosavingManager::serializeValues;
    using KVAutosavingManager::writeInOrder;

    // A failed ASSERT can leave a test with a write still held, so release comes first or the wait
    // would not end. The wait is needed here because a background write uses this class's lock and
    // its writeFile, which are gone once the base destructor runs.
    ~HeldHistory() override
    {
        release();
        waitForBackgroundSave();
    }

    // Must come before the save is asked for, or the write could pass unheld. The hold lasts until
    // release, so other writes arriving meanwhile stop too.
    void holdNextWrite()
    {
        std::lock_guard guard(m_lock);
        m_hold = true;
    }
    // Gives false after 20 seconds, so a save that never starts fails the test instead of hanging
    // it. m_held is not cleared again, so this tells of an object's first hold.
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 20s, [this] { return m_held; });
    }
    // The flag changes under the lock, so a writer about to sleep on it cannot miss the wake-up.
    void release()
    {
        {
            std::lock_guard guard(m_lock);
            m_hold = false;
        }
        m_changed.notify_all();
    }

    // Returns a copy taken under the lock, since a background write may be adding to the vector.
    std::vector<nlohmann::json> writes() const
    {
        std::lock_guard guard(m_lock);
        return m_writes;
    }
    std::set<std::thread::id> writerThreads() const
    {
        std::lock_guard guard(m_lock);
        return m_threads;
    }
    int mostWritesAtOnce() const
    {
        std::lock_guard guard(m_lock);
        return m_mostAtOnce;
    }

protected:
    // Runs on whichever thread does the saving: it records the write, stops if a hold is on, then
    // passes the bytes to the real write.
    bool writeFile(const std::string& bytes) override
    {
        {
            std::unique_lock lock(m_lock);
            // The count stays raised until the real write is done, and the lock is free during the
            // hold and that write. Two overlapping writes would therefore both get here and leave
            // 2 in m_mostAtOnce.
            m_mostAtOnce = std::max(m_mostAtOnce, ++m_atOnce);
            m_writes.push_back(nlohmann::json::parse(bytes));
            m_threads.insert(std::this_thread::get_id());
            if (m_hold) {
                m_held = true;
                m_changed.notify_all();
                // Waiting gives up the lock, which lets the test call release or read the records
                // while this write is held.
                m_changed.wait(lock, [this] { return !m_hold; });
            }
        }
        bool written = KVHistoryManager::writeFile(bytes);
        std::lock_guard guard(m_lock);
        --m_atOnce;
        return written;
    }

private:
    mutable std::mutex m_lock;
    // Serves both directions: the writer tells the test that it is held, and the test tells the
    // writer to go on. Each side checks its own flag after waking.
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_held = false;
    int m_atOnce = 0;
    int m_mostAtOnce = 0;
    std::vector<nlohmann::json> m_writes;
    std::set<std::thread::id> m_threads;
};

void visit(KVHistoryManager& history, const std::string& title)
{
    history.addUrlWithNameForDate("https://mail.example/" + title, title, "2026-12-17 10:00:00Z T");
}

// A history is a JSON object keyed by title. Anything else, such as the null of an absent file,
// gives an empty set.
std::set<std::string> titles(const nlohmann::json& history)
{
    std::set<std::string> names;
    if (history.is_object())
        for (const auto& [title, entry] : history.items())
            names.insert(title);
    return names;
}

} // namespace

TEST(KVAutosavingManager, HistoryAndBookmarksTellOfEveryChangeAndOfNothingElse)
{
    TestTemporaryHome home;
    auto history = KVManager::create<KVHistoryManager>(home.path() + "/history.json");
    auto bookmarks = KVManager::create<KVBookmarksManager>(home.path() + "/bookmark.json");
    // Added before the handlers are set, so it is not counted, and the removal row below has
    // something to remove.
    bookmarks->addBookMarkForUrl("Inbox", "https://mail.example/inbox");
    int changes = 0;
    history->setChangeHandler([&] { ++changes; });
    bookmarks->setChangeHandler([&] { ++changes; });

    struct Row {
        const char* name;
        std::function<void()> action;
        int changes;
    };
    // The rows run in order on the same two stores, so later ones depend on what earlier ones left
    // behind.
    const Row rows[] = {
        { "a visit", [&] { visit(*history, "Inbox"); }, 1 },
        { "a visit again under the same title", [&] { visit(*history, "Inbox"); }, 1 },
        { "a visit without a title is not kept", [&] { history->addUrlWithNameForDate("https://mail.example/", "", "d"); }, 0 },
        { "a visit without an address is not kept", [&] { history->addUrlWithNameForDate("", "Title", "d"); }, 0 },
        { "clearing the history", [&] { history->clearHistory(); }, 1 },
        { "a new bookmark", [&] { bookmarks->addBookMarkForUrl("Sent", "https://mail.example/sent"); }, 1 },
        { "removing a bookmark", [&] { bookmarks->removeBookmark("Inbox"); }, 1 },
        { "removing a bookmark that is not there", [&] { bookmarks->removeBookmark("Unknown"); }, 0 },
        { "replacing the whole history", [&] { history->setJson(nlohmann::json::object()); }, 1 },
    };
    for (const auto& row : rows) {
        changes = 0;
        row.action();
        EXPECT_EQ(changes, row.changes) << row.name;
    }
}

TEST(KVAutosavingManager, ABackgroundSaveIsWrittenOnAnotherThreadAndReturnsAtOnce)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/history.json";
    auto history = KVManager::create<HeldHistory>(path);
    visit(*history, "Inbox");
    history->holdNextWrite();
    // The write is held at the file, so this could not return if it wrote on this thread.
    history->saveInBackground();
    ASSERT_TRUE(history->waitUntilHeld());
    // A held write has already recorded its thread, so the set is not empty here and a count of 0
    // means the write runs on some other thread.
    EXPECT_EQ(history->writerThreads().count(std::this_thread::get_id()), 0u);
    history->release();
    history->waitForBackgroundSave();
    EXPECT_EQ(titles(readJson(path)), std::set<std::string> { "Inbox" });
}

TEST(KVAutosavingManager, RequestsMadeWhileAWriteRunsGiveOneMoreWriteOfTheNewestState)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/history.json";
    auto history = KVManager::create<HeldHistory>(path);
    visit(*history, "A");
    history->holdNextWrite();
    history->saveInBackground();
    ASSERT_TRUE(history->waitUntilHeld());
    // These three requests all arrive while the write of A is held, so they fold into one: two
    // writes in total, not four.
    for (const char* title : { "B", "C", "D" }) {
        visit(*history, title);
        history->saveInBackground();
    }
    history->release();
    history->waitForBackgroundSave();

    auto writes = history->writes();
    ASSERT_EQ(writes.size(), 2u);
    // B, C and D were added while this write was held, yet it has only A: its bytes were fixed
    // before it reached the file.
    EXPECT_EQ(titles(writes[0]), (std::set<std::string> { "A" }));
    EXPECT_EQ(titles(writes[1]), (std::set<std::string> { "A", "B", "C", "D" }));
    EXPECT_EQ(titles(readJson(path)), (std::set<std::string> { "A", "B", "C", "D" }));
}

TEST(KVAutosavingManager, TheQuitSaveWaitsForARunningWriteAndTheFileEndsWithTheNewestState)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/history.json";
    auto history = KVManager::create<HeldHistory>(path);
    visit(*history, "A");
    history->holdNextWrite();
    history->saveInBackground();
    ASSERT_TRUE(history->waitUntilHeld());
    visit(*history, "B");
    history->saveInBackground();
    // C gets no background request of its own, which leaves the quit save to make sure it is
    // written.
    visit(*history, "C");

    // Saving has to wait behind the held write, so it gets its own thread and leaves this one free
    // to release the hold.
    std::thread quit([&] { history->save(); });
    history->release();
    quit.join();
    history->waitForBackgroundSave();

    // Whether save starts before or after the release is left to chance, so the number of writes
    // is not checked, only that they do not overlap, their order and the last state.
    EXPECT_EQ(history->mostWritesAtOnce(), 1);
    auto writes = history->writes();
    ASSERT_FALSE(writes.empty());
    // Each write holds at least what the one before it held: the file never goes back.
    for (size_t index = 1; index < writes.size(); ++index)
        EXPECT_GE(titles(writes[index]).size(), titles(writes[index - 1]).size()) << "write " << index;
    EXPECT_EQ(titles(writes.back()), (std::set<std::string> { "A", "B", "C" }));
    EXPECT_EQ(titles(readJson(path)), (std::set<std::string> { "A", "B", "C" }));
}

TEST(KVAutosavingManager, AStateOlderThanOneWrittenIsDropped)
{
    struct Row {
        const char* name;
        bool olderReachesTheFileFirst;
        size_t writes;
    };
    // The first row sends older, newer, older: two writes, with the repeat dropped. The second
    // sends newer, older: one write. What counts is the order of serialising, not the order of
    // arrival.
    const Row rows[] = {
        { "in the order they were serialised", true, 2 },
        { "the newer one first", false, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestTemporaryHome home;
        std::string path = home.path() + "/history.json";
        auto history = KVManager::create<HeldHistory>(path);
        visit(*history, "A");
        // Taken before B is added, so this state holds only A, and writing it last would lose B
        // from the file.
        auto older = history->serializeValues();
        visit(*history, "B");
        auto newer = history->serializeValues();
        ASSERT_TRUE(older && newer);
        if (row.olderReachesTheFileFirst)
            history->writeInOrder(*older);
        history->writeInOrder(*newer);
        history->writeInOrder(*older);

        EXPECT_EQ(history->writes().size(), row.writes);
        EXPECT_EQ(titles(readJson(path)), (std::set<std::string> { "A", "B" }));
    }
}

TEST(KVAutosavingManager, ASaveAskedForJustBeforeTheStoreGoesIsStillWritten)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/bookmark.json";
    {
        // The block ends right after the save is asked for, with no wait, so the write may still
        // be pending when the store is destroyed.
        auto bookmarks = KVManager::create<KVBookmarksManager>(path);
        bookmarks->addBookMarkForUrl("Inbox", "https://mail.example/inbox");
        bookmarks->saveInBackground();
    }
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"Inbox":"https://mail.example/inbox"})"));
}

TEST(KVAutosavingManager, TheRestoreStoreStampsItsVersionOnABackgroundSaveToo)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/restore.json";
    std::ofstream(path) << R"({"version":1.1,"window0":{"url":["https://a.example/"]}})";
    auto restore = KVManager::create<KVRestoreManager>(path);
    // Replaces the window loaded from the file: clear drops the old address, and the new address
    // and frame go in under the same key.
    restore->changeTogether([&] {
        restore->clear();
        restore->addUrlsForKey({ "https://b.example/" }, KVRestoreManager::windowKey(0));
        restore->setWindowFrameStringForKey("{{1, 2}, {3, 4}}", KVRestoreManager::windowKey(0));
    });
    restore->saveInBackground();
    restore->waitForBackgroundSave();
    // The version is expected although nothing in the test sets it after clear, so it has to come
    // from the store's own saving.
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"version":1.1,"window0":{"url":["https://b.example/"],"windowFrame":"{{1, 2}, {3, 4}}"}})"));
}
