/*
 * Pins down how a download gets its file name. The raw name comes from the header text or, from
 * the address, as its last component; safeName then reduces such text to one visible path
 * component of limited length, and extension reads the part after the last dot. Most tests walk a
 * table of inputs and call the functions directly, with no server, queue or main loop. The header
 * function also reports an inline flag through a reference, so a caller has to set that flag
 * before the call.
 */
#include "TestLogCapture.h"
#include "TestText.h"
#include "logic/downloads/KVDownloadFileName.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

TEST(KVDownloadFileName, TheHeaderGivesItsNameAndTheInlineFlag)
{
    struct Case {
        const char* header;
        std::optional<std::string> name;
        bool inlineFlag;
    };
    // The marker is matched as the exact text UTF-8''. From UTF-8''na%C3%AFve.txt it is cut off
    // and %C3%AF decodes to the two bytes of one letter, while in utf-8''x.pdf it stays as part of
    // the name.
    const Case cases[] = {
        // Quoted, starred with the marker, both forms at once, and the marker in the wrong case.
        { "attachment; filename=\"a b.pdf\"", "a b.pdf", false },
        { "attachment; filename*=UTF-8''na%C3%AFve.txt", "na\xC3\xAFve.txt", false },
        { "attachment; filename=report.pdf; filename*=UTF-8''report.pdf", "report.pdf", false },
        { "inline; filename*=utf-8''x.pdf", "utf-8''x.pdf", true },
        { "inline; filename=x.pdf", "x.pdf", true },
        // "inline" counts anywhere and only in lower case.
        { "attachment; filename=inline.pdf", "inline.pdf", true },
        { "Inline; filename=a.pdf", "a.pdf", false },
        // A quote after the marker gets its opening partner; an unclosed quote runs to the end.
        { "attachment; filename*=UTF-8''a\"b.pdf", "a", false },
        { "attachment; filename=\"unterminated.pdf", "unterminated.pdf", false },
        // Unquoted: up to the first ";", blanks trimmed; empty stays empty for the caller to judge.
        { "attachment; filename=  spaced name.pdf  ; size=3", "spaced name.pdf", false },
        { "attachment; filename=", "", false },
        // No usable parameter.
        { "attachment", std::nullopt, false },
        { "inline; filename", std::nullopt, true },
        { "attachment; FILENAME=x.pdf", std::nullopt, false },
        // Undecodable: no name and no flag, even where "inline" is written.
        { "inline; filename=%ZZ.pdf", std::nullopt, false },
        { "inline; filename=50%", std::nullopt, false },
        { "inline; filename=%FF%FE.pdf", std::nullopt, false },
        // The raw name is not yet safe; that is the caller's next step.
        { "attachment; filename=\"../../evil.sh\"", "../../evil.sh", false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.header);
        // Starts afresh for each row: the function leaves a true flag alone, so one shared
        // variable would carry an earlier row's result into later ones.
        bool inlineFlag = false;
        EXPECT_EQ(KVDownloadFileName::extractFileNameContentInline(testCase.header, inlineFlag), testCase.name);
        EXPECT_EQ(inlineFlag, testCase.inlineFlag);
    }
}

TEST(KVDownloadFileName, AnOverlongHeaderIsRefusedWholeAndLoggedWithoutItsText)
{
    TestLogCapture log("Sitewrap-downloads");
    // As long as the bound by itself, so that any text put in front makes the header too long. The
    // run of one letter is also easy to look for in the log.
    const std::string padding(KVDownloadFileName::longestHeader, 'q');
    bool inlineFlag = false;
    EXPECT_EQ(KVDownloadFileName::extractFileNameContentInline("inline; filename=x.pdf; p=" + padding, inlineFlag), std::nullopt);
    EXPECT_FALSE(inlineFlag);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.lines()[0].find("qqqq"), std::string::npos);
    EXPECT_EQ(log.lines()[0].find("x.pdf"), std::string::npos);

    // Right at the bound the name is still read.
    const std::string header = "attachment; filename=x.pdf; p=";
    // Dropping as many letters from the padding as the prefix has, 30 here, makes the whole header
    // exactly longestHeader bytes.
    EXPECT_EQ(KVDownloadFileName::extractFileNameContentInline(header + padding.substr(header.size()), inlineFlag), "x.pdf");
}

TEST(KVDownloadFileName, TheFlagIsOnlyEverSetNeverCleared)
{
    // Begins as true with a header that has no "inline" in it, so a function that wrote false
    // would show.
    bool inlineFlag = true;
    EXPECT_EQ(KVDownloadFileName::extractFileNameContentInline("attachment; filename=a.pdf", inlineFlag), "a.pdf");
    EXPECT_TRUE(inlineFlag);
}

TEST(KVDownloadFileName, TheAddressGivesItsLastComponentWithoutTheQuery)
{
    struct Case {
        const char* url;
        const char* name;
    };
    // A trailing slash does not empty the name: /dir/ gives dir, and with no path at all the host
    // serves. /?download does give an empty name, so a caller must be ready for one.
    const Case cases[] = {
        { "https://example.com/dir/file.pdf?x=1", "file.pdf" },
        { "https://example.com/dir/", "dir" },
        { "https://example.com/", "example.com" },
        { "https://intranet/", "intranet" },
        { "https://example.com/get?id=5", "get" },
        { "https://example.com/file.pdf?", "file.pdf" },
        { "https://example.com/?download", "" },
        { "", "" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(KVDownloadFileName::nameFromURL(testCase.url), testCase.name);
    }
}

TEST(KVDownloadFileName, ASafeNameStaysInsideTheFolderAndVisible)
{
    const std::string longStem = testRepeated("a", 300);
    const std::string accents = testRepeated("\xC3\xA9", 200); // é, two bytes each
    struct Case {
        const char* what;
        std::string name;
        std::string safe;
    };
    // The limit counts bytes, 255 of them. With .txt kept, 251 remain, which hold 125 two-byte
    // letters (250 bytes) and not half of another; without an extension 127 letters fit in 254
    // bytes. Literals such as "a\x01" "b\x7F" are split because a hex escape would otherwise take
    // the b as a further digit.
    const Case cases[] = {
        { "plain", "report.pdf", "report.pdf" },
        { "non-ASCII", "na\xC3\xAFve.txt", "na\xC3\xAFve.txt" },
        { "parent folders", "../../evil.sh", "evil.sh" },
        { "absolute path", "/etc/passwd", "passwd" },
        { "trailing slash", "dir/", "dir" },
        { "only a slash", "/", "" },
        { "dot", ".", "" },
        { "dot dot", "..", "" },
        { "dots up a folder", "a/..", "" },
        { "hidden", ".bashrc", "bashrc" },
        { "several leading dots", "...pdf", "pdf" },
        { "a backslash is an ordinary character here", "..\\x.sh", "\\x.sh" },
        { "C0 controls and DEL", std::string("a\x01" "b\x7F" "c\t.pdf"), "abc.pdf" },
        { "a newline cannot hide a separator", "a/\n../x.sh", "x.sh" },
        { "a control cannot hide the dots", std::string("\x01..") , "" },
        { "C1 control", "a\xC2\x85" "b.pdf", "ab.pdf" },
        { "broken UTF-8 becomes a replacement character", "\xFF.pdf", "\xEF\xBF\xBD.pdf" },
        { "exactly the limit", testRepeated("b", 251) + ".pdf", testRepeated("b", 251) + ".pdf" },
        { "too long: the extension is kept", longStem + ".pdf", testRepeated("a", 251) + ".pdf" },
        { "too long: cut between characters", accents + ".txt", testRepeated("\xC3\xA9", 125) + ".txt" },
        { "too long without extension", accents, testRepeated("\xC3\xA9", 127) },
        { "an extension too long to keep", "a." + longStem, ("a." + longStem).substr(0, 255) },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        std::string safe = KVDownloadFileName::safeName(testCase.name);
        EXPECT_EQ(safe, testCase.safe);
        EXPECT_LE(safe.size(), KVDownloadFileName::maximumBytes);
        // The length is passed, so a zero byte inside the name would also count as invalid.
        EXPECT_TRUE(g_utf8_validate(safe.data(), static_cast<gssize>(safe.size()), nullptr));
        EXPECT_EQ(safe.find('/'), std::string::npos);
        // Searching backwards from position 0 looks at the first character alone. An empty name
        // gives npos and passes.
        EXPECT_NE(safe.rfind('.', 0), 0u);
    }
}

TEST(KVDownloadFileName, TheExtensionIsWhatFollowsTheLastDotOfTheName)
{
    struct Case {
        const char* name;
        const char* extension;
    };
    // A dot counts inside the last path component and not as its first character, so neither
    // my.folder nor .profile yields an extension.
    const Case cases[] = {
        { "report.pdf", "pdf" },
        { "archive.tar.gz", "gz" },
        { "README", "" },
        { "name.", "" },
        { ".profile", "" },
        { "/dl/my.folder/README", "" },
        { "Filename.Unavailable", "Unavailable" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(KVDownloadFileName::extension(testCase.name), testCase.extension);
    }
}
