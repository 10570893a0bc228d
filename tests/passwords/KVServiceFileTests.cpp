/*
 * Checks the D-Bus activation file that tells the bus which program to start for the helper. Given
 * a helper path, ensureServiceFile() writes the file, leaves a usable one alone, or refuses with
 * an error. The tests then read the path back from the bytes with helperNamedBy(). Helpers and
 * service file lie in a temporary home, which the rows of one test share.
 */
#include "TestTemporaryHome.h"
#include "logic/passwords/KVServiceFile.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class KVServiceFileTest : public testing::Test {
protected:
    // An executable stand-in for a helper binary at `relativePath` inside the temporary home.
    std::string makeExecutable(const std::string& relativePath, mode_t mode = 0755)
    {
        std::string path = home.path() + "/" + relativePath;
        EXPECT_TRUE(KVFileManager::createFolder(std::filesystem::path(path).parent_path().string()));
        // The tests never run the stub; it has to exist with the given mode. Passing 0644 gives a
        // file that is present but not executable.
        EXPECT_TRUE(KVAtomicFile::write(path, "#!/bin/sh\n", mode));
        return path;
    }
    // A missing file reads as "<missing>", so a comparison fails with a readable text instead of
    // throwing on an empty value.
    std::string serviceBytes() const { return KVAtomicFile::read(KVServiceFile::path()).value_or("<missing>"); }

    TestTemporaryHome home;
};

} // namespace

TEST_F(KVServiceFileTest, WritesAMissingFileThatStartsTheHelper)
{
    std::string helper = makeExecutable("App.app/Contents/bin/TarvoHelper");
    ASSERT_EQ(KVServiceFile::path(), home.dataHome() + "/dbus-1/services/com.Drevik.tarvohelper.service");

    auto ensured = KVServiceFile::ensureServiceFile(helper);
    ASSERT_TRUE(ensured) << ensured.error().description;
    EXPECT_EQ(KVServiceFile::helperNamedBy(serviceBytes()), helper);
    // The bus relies on the group header and the Name line, so both are checked as raw text
    // besides the parsed path.
    EXPECT_NE(serviceBytes().find("[D-BUS Service]\nName=com.Drevik.tarvohelper\n"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(KVServiceFile::path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// The bus splits the Exec line as a shell does, so every character a bundle path may hold must
// come back whole.
TEST_F(KVServiceFileTest, QuotesHelperPathsSoTheyParseBackWhole)
{
    const char* names[] = {
        "My Site.app/Contents/bin/TarvoHelper",
        "It's \"quoted\".app/bin/TarvoHelper",
        "dollar $HOME `cmd` ;&|.app/bin/TarvoHelper",
        "caf\xC3\xA9 \xE6\xB8\xA1.app/bin/TarvoHelper",
    };
    for (const char* name : names) {
        std::string helper = makeExecutable(name);
        // The helper of the previous round still exists, so its service file would be left alone
        // and the comparison would see the old path. In the first round there is nothing to
        // remove, which is no error.
        std::filesystem::remove(KVServiceFile::path());
        ASSERT_TRUE(KVServiceFile::ensureServiceFile(helper)) << name;
        EXPECT_EQ(KVServiceFile::helperNamedBy(serviceBytes()), helper) << name;
    }
}

TEST_F(KVServiceFileTest, LeavesAFileThatStartsAnExistingBinaryAlone)
{
    std::string other = makeExecutable("Other.app/Contents/bin/TarvoHelper");
    std::string ours = makeExecutable("Ours.app/Contents/bin/TarvoHelper");
    ASSERT_TRUE(KVFileManager::createFolder(home.dataHome() + "/dbus-1/services"));
    // Both helpers exist, and the file stays because its own Exec line names one that can be
    // started. The "# kept" line is there to expose a rewrite.
    std::string existing = "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=" + other + "\n# kept\n";
    ASSERT_TRUE(KVAtomicFile::write(KVServiceFile::path(), existing, 0644));

    EXPECT_TRUE(KVServiceFile::ensureServiceFile(ours));
    EXPECT_EQ(serviceBytes(), existing);
}

TEST_F(KVServiceFileTest, RewritesAFileThatStartsNothingThatStillExists)
{
    std::string ours = makeExecutable("Ours.app/Contents/bin/TarvoHelper");
    std::string notExecutable = makeExecutable("Plain/TarvoHelper", 0644);
    // Execute permission alone is not enough, since a folder normally has it too. A good Exec line
    // does not help either when the Name belongs to another service.
    const struct {
        const char* name;
        std::string contents;
    } rows[] = {
        { "moved bundle", "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=" + home.path() + "/Moved.app/Contents/bin/TarvoHelper\n" },
        { "not executable", "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=" + notExecutable + "\n" },
        { "relative path", "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=TarvoHelper\n" },
        { "a folder", "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=" + home.path() + "\n" },
        { "no Exec line", "[D-BUS Service]\nName=com.Drevik.tarvohelper\n" },
        { "empty Exec line", "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=\n" },
        { "another service", "[D-BUS Service]\nName=org.example.other\nExec=" + ours + "\n" },
        { "garbage", "\x01\x02 not a service file" },
        { "empty", "" },
    };
    ASSERT_TRUE(KVFileManager::createFolder(home.dataHome() + "/dbus-1/services"));
    for (const auto& row : rows) {
        // Overwrites the good file the previous row left, so that each row starts from its own
        // contents.
        ASSERT_TRUE(KVAtomicFile::write(KVServiceFile::path(), row.contents, 0644));
        EXPECT_TRUE(KVServiceFile::ensureServiceFile(ours)) << row.name;
        EXPECT_EQ(KVServiceFile::helperNamedBy(serviceBytes()), ours) << row.name;
    }
}

TEST_F(KVServiceFileTest, RefusesAHelperThatCannotBeStarted)
{
    // The backslash row names a file that exists and is executable, so there the refusal comes
    // from the text of the path.
    const struct {
        const char* name;
        std::string helper;
    } rows[] = {
        { "missing", home.path() + "/Gone.app/Contents/bin/TarvoHelper" },
        { "not executable", makeExecutable("Plain/TarvoHelper", 0644) },
        { "relative", "bin/TarvoHelper" },
        { "backslash in the path", makeExecutable("Back\\slash/TarvoHelper") },
        { "empty", "" },
    };
    for (const auto& row : rows) {
        auto ensured = KVServiceFile::ensureServiceFile(row.helper);
        EXPECT_FALSE(ensured) << row.name;
        EXPECT_FALSE(ensured.error().description.empty()) << row.name;
        // A refusal must write nothing. A file left by one row would also show up in the rows
        // after it.
        EXPECT_FALSE(std::filesystem::exists(KVServiceFile::path())) << row.name;
    }
}

TEST(KVServiceFile, FindsTheHelperBesideTheRunningExecutable)
{
    // The running executable is this test program, expected in SITEWRAP_TEST_BIN_DIR. canonical()
    // resolves links, so the texts agree even when the build folder is reached through one.
    EXPECT_EQ(KVServiceFile::helperBesideExecutable(),
              (std::filesystem::canonical(SITEWRAP_TEST_BIN_DIR) / "TarvoHelper").string());
}
