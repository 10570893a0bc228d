/*
 * Drives a behavior store through a real JSON file in a temporary home, next to a separate user
 * defaults file. Tests put starting text on disk, create the store from it, and check its getters.
 * What reached the disk is checked separately by parsing the file again, because setters change
 * memory and need save(), while loading alone can already write the file. Spell checking is the
 * exception: it goes to the user defaults and needs no save().
 */
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// Members initialise in declaration order, so home has to stay first: path and defaults are both
// built from it, and it is destroyed after them.
struct BehaviorFile {
    TestTemporaryHome home;
    std::string path = home.path() + "/behavior.json";
    KVUserDefaults defaults { home.configHome() + "/com.sitewrap.Test/defaults.json" };

    // Passing nullopt leaves the disk as it is. On the first call that means no file at all; on a
    // later call it reopens what the previous store saved, like a second run of the program.
    std::unique_ptr<KVBehaviorManager> load(std::optional<std::string> contents)
    {
        // The temporary stream closes at the end of its statement, so the text is on disk before
        // create() reads it.
        if (contents)
            std::ofstream(path, std::ios::trunc) << *contents;
        return KVManager::create<KVBehaviorManager>(path, defaults);
    }
    // A missing file comes back as JSON null and malformed text as a discarded value, so parsing
    // itself does not throw.
    nlohmann::json written() const { return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false); }
};

} // namespace

TEST(KVBehaviorManager, FirstStartWritesTheFileWithTheDefaultsAndVersionStamp)
{
    BehaviorFile file;
    auto behavior = file.load(std::nullopt);

    EXPECT_TRUE(behavior->autoFillandSavePassword());
    EXPECT_FALSE(behavior->closeApplication());
    EXPECT_FALSE(behavior->restoreWindowsAndTabs());
    EXPECT_FALSE(behavior->statusBarMode());
    EXPECT_FALSE(behavior->grammerAndSpellCheckEnabled());
    EXPECT_EQ(behavior->openLinksIn(), 0u);
    EXPECT_EQ(behavior->popOverSize(), std::make_pair(400u, 400u));

    // Nothing has called save() yet, so these values can only have been written while the store
    // was created.
    auto written = file.written();
    EXPECT_EQ(written["autoFillandSavePassword"], true);
    EXPECT_EQ(written["dontSendToPreviousPageOnDelete"], false);
    EXPECT_EQ(written["version"], 1.1);
}

TEST(KVBehaviorManager, PopOverSidesBelowFiftyOrUnreadableBecomeFourHundred)
{
    struct Case {
        nlohmann::json width, height;
        unsigned expectedWidth, expectedHeight;
    };
    // The limit includes 50, and the two sides are judged apart: 30 by 50 gives 400 by 50.
    // Negative, huge, text and boolean sides become 400, while the fraction 120.9 is cut to 120.
    const Case cases[] = {
        { 30, 50, 400, 50 },
        { 49, 49, 400, 400 },
        { 640, 480, 640, 480 },
        { -5, 300, 400, 300 },
        { 1e12, "tall", 400, 400 },
        { 120.9, true, 120, 400 },
    };
    for (const auto& testCase : cases) {
        // A new home per case keeps one case's file from being read by the next.
        BehaviorFile file;
        nlohmann::json contents { { "POPOVER_W_KEY", testCase.width }, { "POPOVER_H_KEY", testCase.height } };
        auto behavior = file.load(contents.dump());
        EXPECT_EQ(behavior->popOverSize(), std::make_pair(testCase.expectedWidth, testCase.expectedHeight)) << contents;
        behavior->save();
        // The corrected number is what gets stored, not the one that was read: 30 goes in and 400
        // comes out.
        EXPECT_EQ(file.written()["POPOVER_W_KEY"], testCase.expectedWidth) << contents;
    }
}

TEST(KVBehaviorManager, AnOlderVersionLosesWindowAllSpaceButANewFileKeepsIt)
{
    BehaviorFile older;
    // Version 1.0 is below 1.1, so the stored true is reset to false, and the file shows it
    // without a save(). Keys unknown to the store pass through the migration.
    auto migrated = older.load(R"({"version":1.0,"windowAllSpace":true,"dontSendToPreviousPageOnDelete":true,"other":"kept"})");
    EXPECT_FALSE(migrated->windowAllSpace());
    EXPECT_EQ(older.written()["windowAllSpace"], false);
    EXPECT_EQ(older.written()["version"], 1.1);
    EXPECT_EQ(older.written()["other"], "kept");

    // Without the delete-key switch the first load stamps the file before the migration looks.
    BehaviorFile unversioned;
    EXPECT_TRUE(unversioned.load(R"({"windowAllSpace":true})")->windowAllSpace());
    EXPECT_EQ(unversioned.written()["windowAllSpace"], true);

    BehaviorFile current;
    EXPECT_TRUE(current.load(R"({"version":1.1,"windowAllSpace":true,"dontSendToPreviousPageOnDelete":false})")->windowAllSpace());
}

TEST(KVBehaviorManager, StoredValuesReadByTheirTruthAndOnlyAMissingAutofillKeyTurnsItOn)
{
    BehaviorFile file;
    // Numbers count by being zero or not, so 1 is true and 0 is false, but text is false here,
    // unlike in KVUserDefaults, where "YES" reads as true.
    auto behavior = file.load(R"({"autoFillandSavePassword":false,"openTabWindow":1,"statusBarKey":0,
        "warnWindowsClose":"yes","openLinksKey":3,"mobileVersion":true,"dontSendToPreviousPageOnDelete":true})");
    EXPECT_FALSE(behavior->autoFillandSavePassword());
    EXPECT_TRUE(behavior->openTabInsteadWindow());
    EXPECT_FALSE(behavior->statusBarMode());
    EXPECT_FALSE(behavior->warnCloseWindows()) << "text is not a truth value";
    EXPECT_EQ(behavior->openLinksIn(), 3u);
    EXPECT_TRUE(behavior->mobileVersion());
    EXPECT_TRUE(behavior->dontSendToPreviousPageOnDelete());
}

TEST(KVBehaviorManager, OpeningOtherAppsInBackgroundTurnsPageWindowsIntoTabsForThisRunOnly)
{
    BehaviorFile file;
    auto behavior = file.load(R"({"openTabWindow":false,"dontSendToPreviousPageOnDelete":false,"version":1.1})");
    // The argument is false, and still the tab getter turns true. That change stays in memory:
    // save() writes the openTabWindow value that was loaded.
    behavior->setOpenOtherAppInBackground(false);
    EXPECT_TRUE(behavior->openTabInsteadWindow());
    behavior->save();
    EXPECT_EQ(file.written()["openTabWindow"], false);
    EXPECT_FALSE(file.load(std::nullopt)->openTabInsteadWindow());
}

TEST(KVBehaviorManager, SpellCheckingLivesInTheUserDefaultsAndMobileVersionIsNotStored)
{
    BehaviorFile file;
    file.defaults.setObjectForKey(true, "WebContinuousSpellCheckingEnabled");
    auto behavior = file.load(std::nullopt);
    EXPECT_TRUE(behavior->grammerAndSpellCheckEnabled());

    behavior->setAutoCorrect(false);
    // A second object on the same path sees only what is on disk. With a default of true, the
    // false must come from a stored value, so setAutoCorrect wrote it without save().
    EXPECT_FALSE(KVUserDefaults(file.defaults.path()).boolForKeyDefaultValue("WebContinuousSpellCheckingEnabled", true));

    behavior->setMobileVersion(true);
    behavior->save();
    EXPECT_FALSE(file.written().contains("mobileVersion"));
}

TEST(KVBehaviorManager, SettersWaitForSaveAndUnknownKeysSurvive)
{
    BehaviorFile file;
    auto behavior = file.load(R"({"version":1.1,"dontSendToPreviousPageOnDelete":false,"fromTheFuture":{"a":[1]}})");
    behavior->setRestoreWindowsAndTabs(true);
    behavior->setOpenLinksIn(2);
    // The key was absent from the loaded text, so finding it here would mean the setter had
    // written to disk by itself.
    EXPECT_FALSE(file.written().contains("restoreWindowsAndTabs"));

    behavior->save();
    auto written = file.written();
    EXPECT_EQ(written["restoreWindowsAndTabs"], true);
    EXPECT_EQ(written["openLinksKey"], 2);
    EXPECT_EQ(written["fromTheFuture"], nlohmann::json::parse(R"({"a":[1]})"));
}
