/*
 * Checks how KVMenuTitle turns a page title into one line of bounded width. A table pairs titles
 * and lengths with the exact expected text, then one long mixed title is cut at each length from 1
 * to 80 and tested for general properties. The helpers build long inputs, count code points and
 * check UTF-8 structure, so results are judged without relying on KVMenuTitle itself.
 */
#include "logic/shell/KVMenuTitle.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int index = 0; index < times; ++index)
        out += piece;
    return out;
}

// Code points, counted the way a reader counts characters of the shown text.
size_t characters(const std::string& text)
{
    size_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so "é", stored as two bytes, adds
    // one.
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80;
    return count;
}

bool validUtf8(const std::string& text)
{
    size_t offset = 0;
    while (offset < text.size()) {
        unsigned char first = static_cast<unsigned char>(text[offset]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start a sequence,
        // such as a stray continuation byte. The size check that follows keeps the inner loop from
        // reading past the end.
        size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
        if (!length || offset + length > text.size())
            return false;
        for (size_t index = 1; index < length; ++index)
            if ((static_cast<unsigned char>(text[offset + index]) & 0xC0) != 0x80)
                return false;
        offset += length;
    }
    return true;
}

} // namespace

TEST(KVMenuTitle, LongTitlesAreCutAtACharacterAndEndInAnEllipsis)
{
    struct Row {
        const char* name;
        std::string title;
        size_t length;
        std::string expected;
        bool shortened;
    };
    const std::string fifty = repeated("a", 50);
    // The length counts columns, and the ellipsis takes one of them. With length 10, "日本日本" fills
    // 8 and the ellipsis makes 9; a fifth wide character would need 11. Literals such as "\xfe"
    // "c" are split because a hex escape would otherwise swallow the following c as another digit.
    const Row rows[] = {
        { "short title unchanged", "Inbox — Mail", 50, "Inbox — Mail", false },
        { "exactly the length unchanged", fifty, 50, fifty, false },
        { "one over keeps one less and the ellipsis", fifty + "b", 50, repeated("a", 49) + "…", true },
        { "two-byte characters are counted as characters", repeated("é", 60), 50, repeated("é", 49) + "…", true },
        { "wide characters take the room of two", repeated("日本", 40), 10, "日本日本…", true },
        { "a narrow three-byte character takes one", repeated("€", 60), 10, repeated("€", 9) + "…", true },
        { "four-byte characters are never split", repeated("😀", 20), 5, "😀😀…", true },
        { "a wide character that does not fit beside the ellipsis goes", "abcdefgh日", 9, "abcdefgh…", true },
        { "wide characters exactly filling the room stay", repeated("日", 25), 50, repeated("日", 25), false },
        { "a combining mark stays with its letter", "abcde\u0301fgh", 6, "abcde\u0301…", true },
        { "a joined emoji family is one character", "ab👨\u200D👩\u200D👧cde", 5, "ab👨\u200D👩\u200D👧…", true },
        { "blanks before the cut are dropped", "word1 word2 word3", 7, "word1…", true },
        { "line breaks and tabs become one blank", "Inbox\n\n\tMail  (3)", 50, "Inbox Mail (3)", false },
        { "leading and trailing blanks go", "  Inbox  ", 50, "Inbox", false },
        { "bytes that are not UTF-8 become the replacement character", "ab\xff\xfe" "c", 50, "ab\uFFFD\uFFFD" "c", false },
        { "a sequence cut off at the end is replaced", "abc\xe6\x97", 50, "abc\uFFFD\uFFFD", false },
        { "an overlong form is not a character", "a\xc0\xaf" "b", 50, "a\uFFFD\uFFFD" "b", false },
        { "a surrogate encoded in UTF-8 is not a character", "a\xed\xa0\x80" "b", 50, "a\uFFFD\uFFFD\uFFFD" "b", false },
        { "control characters become blanks", "a\x01\x02" "b", 50, "a b", false },
        { "an empty title stays empty", "", 50, "", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string shown = KVMenuTitle::shortened(row.title, row.length);
        EXPECT_EQ(shown, row.expected);
        // True only when text was cut: rows whose blanks were merged or whose bytes were replaced
        // still expect false.
        EXPECT_EQ(KVMenuTitle::isShortened(row.title, row.length), row.shortened);
        EXPECT_TRUE(validUtf8(shown));
    }
}

// Whatever the title, the shown text is valid, is the start of the whole title as shown on one
// line, and is already as short as asked (shortening it again changes nothing): every cut of a long
// mixed title at every length.
TEST(KVMenuTitle, EveryLengthGivesValidTextThatStartsTheWholeTitle)
{
    // The ten repeats alone come to 130 characters, so every length up to 80 forces a cut. The two
    // lone bytes start a four-byte sequence that never finishes, which puts replacement characters
    // inside the tested range.
    const std::string title = "Ünïcödé 日本語 😀👍🏽 e\u0301 " + std::string("\xf0\x9f") + repeated(" Inbox — Mail", 10);
    const std::string whole = KVMenuTitle::shortened(title, 10000);
    for (size_t length = 1; length <= 80; ++length) {
        SCOPED_TRACE(length);
        std::string shown = KVMenuTitle::shortened(title, length);
        EXPECT_TRUE(validUtf8(shown));
        EXPECT_EQ(KVMenuTitle::shortened(shown, length), shown);
        const std::string ellipsis = "…";
        // Must be an ASSERT, because the next line subtracts the ellipsis size and would wrap
        // around on a shorter string.
        ASSERT_TRUE(shown.size() >= ellipsis.size() && shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. An empty prefix, left when only the ellipsis fits, passes too.
        EXPECT_EQ(whole.rfind(shown.substr(0, shown.size() - ellipsis.size()), 0), 0u);
    }
    // Without a length argument the menu length applies. Each x is one column wide, so code points
    // and columns agree here.
    EXPECT_EQ(characters(KVMenuTitle::shortened(repeated("x", 5000))), KVMenuTitle::menuLength);
    EXPECT_EQ(characters(KVMenuTitle::shortened(repeated("x", 5000), KVMenuTitle::tooltipLength)), KVMenuTitle::tooltipLength);
}
