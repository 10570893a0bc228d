/*
 * Checks how an application finds its own settings. The executable's path leads to the enclosing
 * .app folder, KVBundle reads an id from that folder, and KVFileManager turns the id into a
 * private folder below the data home. KVUserDefaults keeps a JSON file of its own under the config
 * home. The folders depend on environment variables, so tests that need them set up a temporary
 * home before asking for a path.
 */
#include "TestTemporaryHome.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace {

// A bundle folder with the id as an attribute, as a plain file, or both.
std::string makeBundle(const std::string& parent, const std::string& name, std::optional<std::string> attributeId,
                       std::optional<std::string> fileId)
{
    // An empty result means the file system refused the attribute, which lets the caller skip its
    // test instead of failing it.
    std::string bundle = parent + "/" + name;
    fs::create_directories(bundle + "/Contents/bin");
    // The length is passed explicitly, so an id may contain a zero byte.
    if (attributeId && ::setxattr(bundle.c_str(), KVBundle::uniqueIDAttribute, attributeId->data(), attributeId->size(), 0) != 0)
        return {};
    // The added newline is not part of the id: tests expect uniqueID() to return the text without
    // it.
    if (fileId)
        std::ofstream(bundle + "/Contents/TarvoUniqueID") << *fileId << "\n";
    return bundle;
}

} // namespace

TEST(KVFileManager, SettingsFolderIsNamedAfterTheIdAndCreatedPrivate)
{
    TestTemporaryHome home;
    std::string path = KVFileManager::getSettingsPathForSandbox(std::string("4F1C-AB"));

    // The trailing slash belongs to the answer, so callers can append a file name directly.
    EXPECT_EQ(path, home.dataHome() + "/Tarvo/4F1C-AB/");
    struct stat info {};
    // An assertion that stops the test, because the mode below means nothing if stat failed.
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask removes the file type bits and leaves the permissions: full access for the owner,
    // none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(KVFileManager, WithoutAnIdEveryApplicationSharesTheNullFolder)
{
    TestTemporaryHome home;
    // The folder is literally called "(null)", so a missing id still gives a usable path, the same
    // one for all bundles that lack an id.
    EXPECT_EQ(KVFileManager::getSettingsPathForSandbox(std::nullopt), home.dataHome() + "/Tarvo/(null)/");
    EXPECT_TRUE(fs::is_directory(home.dataHome() + "/Tarvo/(null)"));
}

TEST(KVFileManager, FollowsTheXdgVariablesAndIgnoresRelativeOnes)
{
    // Three cases at once: a relative XDG_DATA_HOME is ignored in favour of .local/share, an
    // absolute XDG_CONFIG_HOME is used as given, and an unset XDG_CACHE_HOME falls back to .cache.
    TestTemporaryHome home;
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/elsewhere").c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(KVFileManager::applicationSupportPath(), home.path() + "/.local/share");
    EXPECT_EQ(KVFileManager::configPath(), home.path() + "/elsewhere");
    EXPECT_EQ(KVFileManager::cachesPathForBundleIdentifier("com.sitewrap.Mail"), home.path() + "/.cache/com.sitewrap.Mail");
}

TEST(KVFileManager, AFolderThatCannotBeCreatedStillAnswersItsPath)
{
    TestTemporaryHome home;
    // With a plain file as the data home no folder can be made below it. The call must still
    // return the path it would have used, without throwing.
    std::string blocker = home.path() + "/blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);

    EXPECT_EQ(KVFileManager::getSettingsPathForSandbox(std::string("id")), blocker + "/Tarvo/id/");
}

TEST(KVBundle, FindsTheNearestEnclosingAppFolder)
{
    struct Case {
        const char* executable;
        const char* bundle;
    };
    // The innermost .app wins when bundles are nested. The suffix has to end the folder's name, so
    // "Mail.apps" does not count, and a path without a match gives an empty string.
    const Case cases[] = {
        { "/home/u/Applications/Mail.app/Contents/bin/Sitewrap", "/home/u/Applications/Mail.app" },
        { "/a/Outer.app/Contents/Inner.app/Contents/bin/Sitewrap", "/a/Outer.app/Contents/Inner.app" },
        { "/work/build/bin/Sitewrap", "" },
        { "/apps/Mail.apps/bin/Sitewrap", "" },
        { "/Sitewrap", "" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVBundle::bundlePathForExecutable(testCase.executable), testCase.bundle) << testCase.executable;
}

TEST(KVBundle, ReadsTheIdFromTheAttributeFirstThenFromTheFile)
{
    TestTemporaryHome home;
    // Made first because it doubles as the probe for attribute support.
    std::string both = makeBundle(home.path(), "Both.app", "from-attribute", "from-file");
    if (both.empty())
        GTEST_SKIP() << "the temporary folder's file system refuses user attributes";
    std::string fileOnly = makeBundle(home.path(), "FileOnly.app", std::nullopt, "from-file");
    std::string none = makeBundle(home.path(), "None.app", std::nullopt, std::nullopt);
    // The zero byte would end a string built from the literal alone, hence the length: c, a, f,
    // two bytes for é, the zero and x make 7. The id must come back whole.
    std::string binary = makeBundle(home.path(), "Binary.app", std::string("caf\xc3\xa9\0x", 7), std::nullopt);

    EXPECT_EQ(KVBundle(both).uniqueID(), "from-attribute");
    EXPECT_EQ(KVBundle(fileOnly).uniqueID(), "from-file");
    EXPECT_EQ(KVBundle(none).uniqueID(), std::nullopt);
    EXPECT_EQ(KVBundle(binary).uniqueID(), std::string("caf\xc3\xa9\0x", 7));
    EXPECT_EQ(KVBundle("").uniqueID(), std::nullopt);
}

TEST(KVBundle, TwoBundlesOfOneNameKeepSeparateFoldersAndCopiesOfOneShareTheirs)
{
    TestTemporaryHome home;
    // The ids are stored as files only, so this test also runs where attributes are refused.
    std::string first = makeBundle(home.path() + "/one", "Mail.app", std::nullopt, "id-one");
    std::string second = makeBundle(home.path() + "/two", "Mail.app", std::nullopt, "id-two");
    std::string copy = makeBundle(home.path() + "/three", "Mail.app", std::nullopt, "id-one");

    // The folder depends on the id alone: the same name with another id gives another folder, and
    // the same id in another place gives the same one.
    auto folderOf = [](const std::string& bundle) { return KVFileManager::getSettingsPathForSandbox(KVBundle(bundle).uniqueID()); };
    EXPECT_NE(folderOf(first), folderOf(second));
    EXPECT_EQ(folderOf(first), folderOf(copy));
}

TEST(KVBundle, TargetNameDropsEveryAppSuffix)
{
    EXPECT_EQ(KVBundle("/x/Mail.app").targetName(), "Mail");
    // The suffix is removed inside the name as well as at its end, and the trailing slash does not
    // leave the name empty.
    EXPECT_EQ(KVBundle("/x/My.app Mail.app/").targetName(), "My Mail");
}

TEST(KVUserDefaults, BoolForKeyReadsStoredTruthsAndFallsBackToTheDefault)
{
    TestTemporaryHome home;
    std::string path = home.configHome() + "/com.sitewrap.Test/defaults.json";
    KVUserDefaults defaults(path);
    struct Case {
        const char* key;
        nlohmann::json stored;
        bool expected;
    };
    const Case cases[] = {
        { "true", true, true }, { "false", false, false }, { "one", 1, true }, { "zero", 0, false },
        { "fraction", 0.5, true }, { "yes", "YES", true }, { "no", "no", false }, { "digits", "2", true },
    };
    for (const auto& testCase : cases)
        defaults.setObjectForKey(testCase.stored, testCase.key);

    // Opened from disk with no save() call before it, so the setter itself must have written the
    // values.
    KVUserDefaults reloaded(path);
    // The default passed is the opposite of the expected answer, so a key that was not read would
    // fail the check.
    for (const auto& testCase : cases) {
        EXPECT_EQ(reloaded.boolForKeyDefaultValue(testCase.key, !testCase.expected), testCase.expected) << testCase.key;
    }
    EXPECT_TRUE(reloaded.boolForKeyDefaultValue("absent", true));
    EXPECT_FALSE(reloaded.boolForKeyDefaultValue("absent", false));

    reloaded.removeObjectForKey("true");
    // Each default comes back unchanged, which happens only if the key is gone from the file and
    // not stored as false.
    EXPECT_TRUE(KVUserDefaults(path).boolForKeyDefaultValue("true", true));
    EXPECT_FALSE(KVUserDefaults(path).boolForKeyDefaultValue("true", false));
}

TEST(KVUserDefaults, AnUnreadableFileGivesAnEmptyDomainThatCanBeWrittenAgain)
{
    TestTemporaryHome home;
    std::string path = home.configHome() + "/com.sitewrap.Test/defaults.json";
    // An output stream creates no folders, so the parent has to exist before the broken file can
    // be written.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "[not an object";

    KVUserDefaults defaults(path);
    EXPECT_EQ(defaults.objectForKey("ToolbarVisible"), std::nullopt);
    defaults.setObjectForKey(false, "ToolbarVisible");
    // A stored false is distinct from an absent key, which gave nullopt above.
    EXPECT_EQ(KVUserDefaults(path).objectForKey("ToolbarVisible"), nlohmann::json(false));
}
