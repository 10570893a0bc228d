/*
 * Table tests for the integer field's two halves: deciding which text may be typed, and turning
 * the text into a number that is always finite.
 */
#include "logic/preferences/KVIntegerValueFormatter.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

TEST(KVIntegerValueFormatter, AcceptsOnlyEmptyTextOrOneWholeInteger)
{
    struct Row {
        std::string text;
        bool accepted;
    };
    // Leading white space and one sign are fine, but at least one digit must follow and nothing
    // may come after the digits: "  12" passes, "12 " and "-" do not. Length is no limit.
    const Row rows[] = {
        { "", true },
        { "0", true },
        { "42", true },
        { "007", true },
        { "-5", true },
        { "+5", true },
        { "  12", true },
        { "\t3", true },
        { std::string(10000, '9'), true },
        { "a", false },
        { "12a", false },
        { "1 2", false },
        { "12 ", false },
        { "1.5", false },
        { "1e3", false },
        { "-", false },
        { "+", false },
        { "   ", false },
        { "--1", false },
        { "+-1", false },
        { "- 1", false },
        { "0x10", false },
        { "\"1\"", false },
        { "*", false },
        { std::string(10000, 'x'), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        EXPECT_EQ(KVIntegerValueFormatter::isPartialStringValid(row.text), row.accepted);
    }
}

TEST(KVIntegerValueFormatter, ReadsTheFieldAsANumberTheStoreCanKeep)
{
    struct Row {
        std::string text;
        double value;
    };
    // Empty or non-numeric text reads as 0. Ten thousand nines exceed the range of a double, and
    // the result is the largest finite value with the matching sign, not infinity.
    const Row rows[] = {
        { "", 0 },
        { "30", 30 },
        { "  -7", -7 },
        { "+8", 8 },
        { "abc", 0 },
        { std::string(10000, '9'), std::numeric_limits<double>::max() },
        { "-" + std::string(10000, '9'), -std::numeric_limits<double>::max() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        EXPECT_EQ(KVIntegerValueFormatter::numberValue(row.text), row.value);
    }
}
