/*
 * Checks how a free file path is found when the wanted one is taken, first against sets in memory
 * and then against a real temporary folder. substitute asks a callback about the candidates, so
 * each test decides what counts as taken; substituteOnDisk also counts what exists on disk. A
 * search that finds nothing must end with an error.
 */
#include "TestText.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/downloads/KVFreePath.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <set>
#include <string>

TEST(KVFreePath, ATakenPathGetsTheFirstFreeNumberBeforeItsExtension)
{
    // 251 + 4 bytes make exactly 255, so " (1)" fits only if the stem shrinks by 4: 247 + 4 + 4 =
    // 255.
    const std::string longName = testRepeated("a", 251) + ".pdf";
    // With " (1)" the name would take 256 bytes. Cutting one byte would split a two-byte é, so a
    // whole one goes: 246 + 4 + 4 = 254.
    const std::string accents = testRepeated("\xC3\xA9", 124) + ".txt"; // é: 252 bytes with the extension
    struct Case {
        const char* what;
        std::string path;
        std::set<std::string> taken;
        std::string free;
    };
    const Case cases[] = {
        { "free", "/dl/report.pdf", {}, "/dl/report.pdf" },
        { "free though a numbered one is taken", "/dl/report.pdf", { "/dl/report (1).pdf" }, "/dl/report.pdf" },
        { "taken", "/dl/report.pdf", { "/dl/report.pdf" }, "/dl/report (1).pdf" },
        { "the first two taken", "/dl/report.pdf", { "/dl/report.pdf", "/dl/report (1).pdf" }, "/dl/report (2).pdf" },
        { "a gap is filled", "/dl/report.pdf", { "/dl/report.pdf", "/dl/report (2).pdf" }, "/dl/report (1).pdf" },
        { "no extension", "/dl/README", { "/dl/README" }, "/dl/README (1)" },
        { "only the last extension moves", "/dl/archive.tar.gz", { "/dl/archive.tar.gz" }, "/dl/archive.tar (1).gz" },
        { "a dot in the folder is no extension", "/dl/my.folder/README", { "/dl/my.folder/README" }, "/dl/my.folder/README (1)" },
        { "a hidden file has no extension", "/dl/.profile", { "/dl/.profile" }, "/dl/.profile (1)" },
        { "a trailing dot is no extension", "/dl/name.", { "/dl/name." }, "/dl/name. (1)" },
        { "a bare name", "report.pdf", { "report.pdf" }, "report (1).pdf" },
        { "the number fits in 255 bytes", "/dl/" + longName, { "/dl/" + longName }, "/dl/" + testRepeated("a", 247) + " (1).pdf" },
        { "the cut falls between characters", "/dl/" + accents, { "/dl/" + accents }, "/dl/" + testRepeated("\xC3\xA9", 123) + " (1).txt" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        auto free = KVFreePath::substitute(testCase.path, [&](const std::string& path) { return testCase.taken.count(path) > 0; });
        ASSERT_TRUE(free) << free.error().description;
        EXPECT_EQ(*free, testCase.free);
        // For a bare name rfind gives npos, and npos + 1 wraps to 0, so the whole string is
        // checked.
        std::string name = free->substr(free->rfind('/') + 1);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr));
    }
}

TEST(KVFreePath, AFolderWhereEveryNameIsTakenIsAnErrorNotAHang)
{
    long asked = 0;
    auto free = KVFreePath::substitute("/dl/report.pdf", [&](const std::string&) { return ++asked, true; });
    EXPECT_FALSE(free);
    EXPECT_FALSE(free.error().description.empty());
    // One question for the plain path, then one for each number from 1 to largestNumber.
    EXPECT_EQ(asked, KVFreePath::largestNumber + 1);
}

TEST(KVFreePath, FilesFoldersAndDanglingLinksOnDiskAreTakenLikeQueuedPaths)
{
    namespace fs = std::filesystem;
    KVGError error;
    KVGChars made(g_dir_make_tmp("sitewrap-free-path-XXXXXX", error.out()));
    ASSERT_TRUE(made) << error->message;
    const std::string folder = made.get();

    std::ofstream(folder + "/report.pdf") << "x";
    fs::create_directory(folder + "/report (1).pdf");
    // The target is never created, so a check that follows links would call this name free.
    fs::create_symlink(folder + "/nowhere", folder + "/report (2).pdf");
    auto queued = [&](const std::string& path) { return path == folder + "/report (3).pdf"; };

    // The file, the folder, the link and the queued path take the plain name and numbers 1 to 3,
    // which leaves 4.
    EXPECT_EQ(KVFreePath::substituteOnDisk(folder + "/report.pdf", queued), folder + "/report (4).pdf");
    EXPECT_EQ(KVFreePath::substituteOnDisk(folder + "/new.pdf", queued), folder + "/new.pdf");
    // A number already in the name is part of the stem: it is not raised to 4 but followed by its
    // own " (1)".
    EXPECT_EQ(KVFreePath::substituteOnDisk(folder + "/report (3).pdf", queued), folder + "/report (3) (1).pdf");
    EXPECT_TRUE(KVFreePath::existsOnDisk(folder + "/report (2).pdf"));
    EXPECT_FALSE(KVFreePath::existsOnDisk(folder + "/nowhere"));

    fs::remove_all(folder);
}
