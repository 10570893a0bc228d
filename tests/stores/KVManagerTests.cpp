/*
 * Pins down the behaviour the stores inherit from KVManager, using a small subclass that records
 * its calls. Creating a store reads the file, runs loadValues and then updateToNewFormat; setJson
 * changes only memory, and save() writes the file. Unreadable input gives an empty object, and a
 * write that fails leaves both the old file and the values in memory. The last test kills writing
 * processes to check that a reader finds a complete document.
 */
#include "TestFileSizeLimit.h"
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVManager.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A store that records the order of its load steps and migrates one old key.
class RecordingStore : public KVManager {
public:
    using KVManager::KVManager;
    std::vector<std::string> steps;
    // A copy taken during loadValues, so the later migration cannot change what the test compares.
    nlohmann::json valuesSeenByLoadValues;

protected:
    void loadValues() override
    {
        steps.push_back("loadValues");
        valuesSeenByLoadValues = values();
    }
    void updateToNewFormat() override
    {
        steps.push_back("updateToNewFormat");
        // Without this check, indexing a missing "oldName" would insert it as null, and every
        // other store here would gain a null "newName".
        if (values().contains("oldName")) {
            values()["newName"] = values()["oldName"];
            values().erase("oldName");
        }
    }
};

// The marker is not valid JSON, so a missing file cannot be mistaken for one a store saved.
std::string fileContents(const std::string& path)
{
    return KVAtomicFile::read(path).value_or("<missing>");
}

// Opening for output empties an existing file, and the stream closes at the end of the statement,
// before a store reads the path.
void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

} // namespace

TEST(KVManager, LoadsTheFileBeforeDerivingValuesAndMigratesLast)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/store.json";
    writeFile(path, R"({"oldName":7,"kept":"yes"})");

    auto store = KVManager::create<RecordingStore>(path);

    EXPECT_EQ(store->steps, (std::vector<std::string> { "loadValues", "updateToNewFormat" }));
    // The first hook still sees the old key, while json() afterwards holds only the new one, which
    // proves the order by the data as well as by the names.
    EXPECT_EQ(store->valuesSeenByLoadValues, nlohmann::json::parse(R"({"oldName":7,"kept":"yes"})"));
    EXPECT_EQ(store->json(), nlohmann::json::parse(R"({"newName":7,"kept":"yes"})"));
}

TEST(KVManager, StartsEmptyFromAnyFileItCannotReadAsAnObject)
{
    struct Case {
        const char* name;
        std::optional<std::string> contents;
    };
    // An array, a number and a string are valid JSON but not objects, so they are refused just
    // like broken text. The bytes 0xff and 0xfe cannot occur in UTF-8, which makes the parser
    // reject the last case.
    const Case cases[] = {
        { "missing", std::nullopt },
        { "empty", "" },
        { "array", "[1, 2]" },
        { "text", "abc" },
        { "number", "42" },
        { "string", "\"settings\"" },
        { "truncated object", R"({"a": 1, "b": )" },
        { "invalid UTF-8", "{\"a\": \"\xff\xfe\"}" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TestTemporaryHome home;
        std::string path = home.path() + "/store.json";
        if (testCase.contents)
            writeFile(path, *testCase.contents);

        auto store = KVManager::create<RecordingStore>(path);
        EXPECT_EQ(store->json(), nlohmann::json::object());

        store->save();
        // Saving replaces the unreadable contents with an empty object.
        EXPECT_EQ(fileContents(path), "{}");
    }
}

TEST(KVManager, SaveWritesCompactJsonAndKeepsKeysNoStoreKnows)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/store.json";
    writeFile(path, "{\n  \"unknown\": {\"nested\": [1, 2, {\"deep\": true}]},\n  \"count\": 3\n}\n");

    auto store = KVManager::create<RecordingStore>(path);
    // This is a copy: the edit below reaches the store only through setJson. Starting from the
    // loaded document carries the unknown key along.
    auto json = store->json();
    json["count"] = 4;
    store->setJson(json);
    store->save();

    // Objects keep their keys sorted, so "count" now comes before "unknown", and the original
    // blanks and line breaks are gone.
    EXPECT_EQ(fileContents(path), R"({"count":4,"unknown":{"nested":[1,2,{"deep":true}]}})");
    EXPECT_EQ(KVManager::create<RecordingStore>(path)->json(), json);
}

TEST(KVManager, AFailedWriteKeepsTheValuesInMemoryAndTheOldFile)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/store.json";
    writeFile(path, R"({"a":1})");

    // The new document takes 72 bytes, 64 of them the repeated digit, which is well over the limit
    // of 8. The comparison is returned from the callback and asserted once the limited run is
    // over.
    bool keptInMemory = testRunWithFileSizeLimit(8, [&] {
        auto store = KVManager::create<RecordingStore>(path);
        store->setJson({ { "a", std::string(64, '2') } });
        store->save();
        return store->json()["a"] == std::string(64, '2');
    });

    EXPECT_TRUE(keptInMemory);
    EXPECT_EQ(fileContents(path), R"({"a":1})");
}

TEST(KVManager, ValuesThatCannotBeSerialisedWriteNothing)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/store.json";
    writeFile(path, R"({"a":1})");

    auto store = KVManager::create<RecordingStore>(path);
    // The byte 0xff is not valid UTF-8, so turning the document into text throws by default. The
    // save() call must neither pass that on nor touch the file.
    store->setJson({ { "bad", std::string("\xff") } });
    store->save();

    EXPECT_EQ(fileContents(path), R"({"a":1})");
}

// A writer killed at any moment leaves the previous file or the new one, never a mix.
TEST(KVManager, SavesSurviveTheWriterBeingKilledAtRandomMoments)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/store.json";

    // Large enough that a kill often lands inside a write.
    auto contentsFor = [](int generation) {
        // The payload letter follows from the generation, for example 27 gives b, so bytes from
        // two different saves would not match the document rebuilt from the number.
        nlohmann::json json = nlohmann::json::object();
        json["generation"] = generation;
        json["payload"] = std::string(64 * 1024, static_cast<char>('a' + generation % 26));
        return json;
    };
    auto store = KVManager::create<RecordingStore>(path);
    // Generation 0 is on disk before the first child starts, so there is a file to read even if a
    // child dies before saving.
    store->setJson(contentsFor(0));
    store->save();

    // The fixed seed repeats the same pauses, up to 30 milliseconds, though where a kill lands
    // still depends on scheduling.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> pause(0, 30000);
    int roundsThatSawANewFile = 0;
    for (int round = 0; round < 200; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop and ends only by the signal, so it cannot return into
        // the test runner and run the remaining tests a second time.
        if (child == 0) {
            auto writer = KVManager::create<RecordingStore>(path);
            for (int generation = 1;; ++generation) {
                writer->setJson(contentsFor(generation));
                writer->save();
            }
        }
        ::usleep(static_cast<useconds_t>(pause(random)));
        ::kill(child, SIGKILL);
        // Waiting does more than clean up the child: once it returns the writer is gone, so
        // nothing can change the file during the read.
        int status = 0;
        ::waitpid(child, &status, 0);

        auto contents = KVAtomicFile::read(path);
        ASSERT_TRUE(contents) << "round " << round;
        auto parsed = nlohmann::json::parse(*contents, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "round " << round << ": a partial file";
        int generation = parsed["generation"].get<int>();
        // Rebuilds the expected document from the number found in the file. Which generation
        // survived does not matter, only that all of it belongs together.
        EXPECT_EQ(parsed, contentsFor(generation)) << "round " << round;
        roundsThatSawANewFile += generation > 0;
    }
    // Without kills that land after a completed save the test would prove nothing.
    EXPECT_GT(roundsThatSawANewFile, 0);
    RecordProperty("roundsThatSawANewFile", roundsThatSawANewFile);
}
