/*
 * Checks how KVRestoreManager keeps the windows of a session in a JSON file: their addresses,
 * their frames and their order. The tests load a store from given contents, change or query it,
 * and then look either at the store or at the file it wrote. Creation may itself write, both on
 * first use and when older contents are upgraded, whereas later changes are followed by save
 * before a second store reads them back.
 */
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVRestoreManager.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// The home is declared before the path because members are initialised in that order and the path
// is built from it.
struct RestoreFile {
    TestTemporaryHome home;
    std::string path = home.path() + "/restore.json";

    std::unique_ptr<KVRestoreManager> load(std::optional<std::string> contents)
    {
        // Without contents the file is left as it is: absent on first use, or holding what an
        // earlier store saved, which is how a test reloads.
        if (contents)
            std::ofstream(path, std::ios::trunc) << *contents;
        return KVManager::create<KVRestoreManager>(path);
    }
    // A file that cannot be read gives JSON null, and text that does not parse gives a discarded
    // value instead of an exception.
    nlohmann::json written() const { return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false); }
};

} // namespace

TEST(KVRestoreManager, FirstUseWritesOnlyTheVersion)
{
    RestoreFile file;
    auto restore = file.load(std::nullopt);
    EXPECT_TRUE(restore->windowKeys().empty());
    // No save was called, so creation alone put the version on disk.
    EXPECT_EQ(file.written(), nlohmann::json::parse(R"({"version":1.1})"));
}

TEST(KVRestoreManager, OldWindowObjectsGainTheirUrlsAsAList)
{
    RestoreFile file;
    auto restore = file.load(R"({"window0":{"1":"https://b.example/","0":"https://a.example/","10":"https://c.example/"},
                                 "window1":{}, "notAWindow":{"0":"x"}})");

    // The addresses come back by number, 0, 1, 10, although the text lists 1 first.
    EXPECT_EQ(restore->getUrlsForKey("window0"),
              (std::vector<std::string> { "https://a.example/", "https://b.example/", "https://c.example/" }));
    // The upgrade is already on disk after loading. The numbered entries stay beside the new list,
    // and an empty window or a key that names no window gains nothing.
    auto written = file.written();
    EXPECT_EQ(written["version"], 1.1);
    EXPECT_EQ(written["window0"]["0"], "https://a.example/");
    EXPECT_EQ(written["window1"], nlohmann::json::object());
    EXPECT_FALSE(written["notAWindow"].contains("url"));
}

TEST(KVRestoreManager, WindowsRoundTripInTheOrderOfTheirNumbers)
{
    RestoreFile file;
    auto restore = file.load(std::nullopt);
    // The largest number goes in first, and sorting by text would put window10 before window2, so
    // only numeric order passes.
    for (size_t index : { 10u, 2u, 0u, 1u }) {
        std::string key = KVRestoreManager::windowKey(index);
        restore->addUrlsForKey({ "https://example.com/" + std::to_string(index) }, key);
        restore->setWindowFrameStringForKey("{{" + std::to_string(index) + ", 0}, {800, 600}}", key);
    }
    // Empty addresses, an empty frame and an empty key must leave no window behind: the reloaded
    // list has no window3.
    restore->addUrlsForKey({}, "window3");
    restore->setWindowFrameStringForKey("", "window3");
    restore->addUrlsForKey({ "https://ignored.example/" }, "");
    restore->save();

    auto reloaded = file.load(std::nullopt);
    EXPECT_EQ(reloaded->windowKeys(), (std::vector<std::string> { "window0", "window1", "window2", "window10" }));
    EXPECT_EQ(reloaded->getUrlsForKey("window10"), (std::vector<std::string> { "https://example.com/10" }));
    EXPECT_EQ(reloaded->windowsFrameString("window2"), "{{2, 0}, {800, 600}}");
}

TEST(KVRestoreManager, AskingForAMissingKeyLeavesAnEmptyWindowAndAnEmptyKeyNothing)
{
    RestoreFile file;
    auto restore = file.load(R"({"version":1.1})");
    // Asking is not free of side effects: a key that was not there becomes an empty window and
    // then shows up in windowKeys.
    EXPECT_EQ(restore->getUrlsForKey("window4"), std::nullopt);
    EXPECT_EQ(restore->windowsFrameString(""), std::nullopt);
    EXPECT_EQ(restore->windowKeys(), (std::vector<std::string> { "window4" }));

    restore->clear();
    EXPECT_TRUE(restore->windowKeys().empty());
}

TEST(KVRestoreManager, MalformedWindowsReadAsEmpty)
{
    RestoreFile file;
    auto restore = file.load(R"({"version":1.1,"window0":"garbage","window1":{"url":"not a list","windowFrame":7},
                                 "window2":{"url":["https://a.example/",3,null]}})");
    EXPECT_EQ(restore->getUrlsForKey("window0"), std::nullopt);
    EXPECT_EQ(restore->getUrlsForKey("window1"), std::nullopt);
    EXPECT_EQ(restore->windowsFrameString("window1"), std::nullopt);
    // A list is filtered entry by entry, so one bad entry does not cost the window its good
    // address.
    EXPECT_EQ(restore->getUrlsForKey("window2"), (std::vector<std::string> { "https://a.example/" }));
}
