/*
 * Tables of cases pin down how a new row gets its default rule name and pattern, and which new
 * names a row accepts. The functions under test take the row and the names in use as arguments, so
 * no window or stored settings are needed.
 */
#include "logic/preferences/KVRuleRowNames.h"

#include <gtest/gtest.h>

TEST(KVRuleRowNames, NamesANewRowAfterItsIndexOrTheNextFreeOne)
{
    struct Case {
        const char* what;
        long row;
        // Rule names and patterns share one list, yet each kind counts up on its own: from row 1,
        // three taken rule names give "Rule 4" while two taken patterns give "*domain_3*".
        std::vector<std::string> taken;
        std::string rule;
        std::string pattern;
    };
    const Case cases[] = {
        { "first row of an empty table", 0, {}, "Rule 0", "*domain_0*" },
        { "after two rows", 2, { "Rule 0", "Rule 1", "*domain_0*", "*domain_1*" }, "Rule 2", "*domain_2*" },
        { "the index's name belongs to a row kept after a removal", 1, { "Rule 1", "*domain_1*" }, "Rule 2", "*domain_2*" },
        { "several taken in a row", 1, { "Rule 1", "Rule 2", "Rule 3", "*domain_1*", "*domain_2*" }, "Rule 4", "*domain_3*" },
        { "a user name that looks alike does not count", 1, { "Rule 1 ", "rule 1", "domain_1" }, "Rule 1", "*domain_1*" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KVRuleRowNames::defaultRuleName(c.row, c.taken), c.rule);
        EXPECT_EQ(KVRuleRowNames::defaultPatternName(c.row, c.taken), c.pattern);
    }
}

TEST(KVRuleRowNames, RefusesAnEmptyNameAndTheNameOfAnotherRow)
{
    const std::vector<std::string> taken { "Rule 0", "Mail" };
    struct Case {
        // The row's own name is in the taken list too, so "Rule 0" kept as "Rule 0" must still
        // pass.
        std::string current;
        std::string edited;
        bool accepted;
    };
    const Case cases[] = {
        { "Rule 0", "", false },
        { "Rule 0", "Mail", false },
        { "Rule 0", "Rule 0", true },
        { "Rule 0", "News", true },
        { "Rule 0", " ", true },
        { "Rule 0", "\"quoted\"", true },
        { "Rule 0", "*", true },
        { "Rule 0", std::string(10000, 'x'), true },
    };
    for (const Case& c : cases) {
        // Cut short so that the name of 10000 characters does not fill the failure message.
        SCOPED_TRACE(c.edited.substr(0, 20));
        EXPECT_EQ(KVRuleRowNames::acceptsRename(c.current, c.edited, taken), c.accepted);
    }
}
