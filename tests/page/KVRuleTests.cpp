/*
 * Checks URL patterns, the rules that hold them and the digit-aware string comparison as plain
 * logic, with no browser, display or server. Tables of inputs drive the matching, state and
 * ordering tests, while the rule tests build one rule, change it and look again. Rules come either
 * from direct calls or from parsed JSON, and the round trip compares what is written back with a
 * literal document. Lookups yield pointers and readers yield optionals, so the tests assert on
 * them before using them.
 */
#include "logic/page/KVNaturalOrder.h"
#include "logic/page/KVRule.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char* pattern;
    const char* url;
    bool matches;
};

} // namespace

TEST(KVRule, MatchesPatternsAsSubstringsOrAsPiecesInFirstOccurrenceOrder)
{
    const MatchCase cases[] = {
        // Contained as it stands.
        { "example.com/inbox", "https://example.com/inbox?x=1", true },
        { "inbox", "https://example.com/outbox", false },
        // The panes' default pattern.
        { "*domain_1*", "https://domain_1.example/", true },
        { "*domain_1*", "https://domain_2.example/", false },
        // Pieces must occur in order, each found from the start of the URL.
        { "a*b", "xaxb", true },
        { "a*b", "bxa", false },
        { "a*b", "ab", true },
        // Two equal pieces are satisfied by the same occurrence.
        { "a*a", "a", true },
        // Only the first occurrence counts: "b" first appears before "c", although a later "b" follows it.
        { "c*b", "bcb", false },
        // Not anchored at either end.
        { "example*mail", "https://www.example.com/mail/u/0", true },
        { "https*example", "http://example.com", false },
        // Empty pieces are skipped: "*" alone and the empty pattern match everything.
        { "*", "https://anything.example/", true },
        { "**", "", true },
        { "", "https://anything.example/", true },
        { "a**b", "a-b", true },
    };
    for (const auto& row : cases)
        EXPECT_EQ(KVRule::patternMatches(row.pattern, row.url), row.matches) << row.pattern << " on " << row.url;
}

TEST(KVRule, FindsTheFirstMatchingPatternInNameOrderWhateverItsState)
{
    // Patterns go in out of order on purpose. By name "*example*" sorts before "*mail*", so it is
    // found first although it was added last; "zzz" occurs in neither URL.
    KVRule rule("mail", 1);
    rule.addPatternWithState("zzz", 1);
    rule.addPatternWithState("*mail*", 0);
    rule.addPatternWithState("*example*", 1);

    const KVPattern* found = rule.findPatternThatContans("https://mail.example.com/");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "*example*");
    EXPECT_EQ(rule.findPatternThatContans("https://other.test/"), nullptr);

    rule.removePattern("*example*");
    // Looked up afresh, because the earlier pointer referred to the pattern that has just been
    // removed.
    found = rule.findPatternThatContans("https://mail.example.com/");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "*mail*") << "a pattern that is switched off still matches";
}

TEST(KVRule, RenamingAPatternKeepsItsStateAndReplacesThePatternOfTheNewName)
{
    KVRule rule("r", 1);
    // State 7 differs from the 1 of the pattern being replaced, so the check below can tell which
    // of the two survived, and that a state is kept as a number, not cut down to on or off.
    rule.addPatternWithState("old", 7);
    rule.addPatternWithState("new", 1);

    rule.renamePatternTo("old", "new");
    ASSERT_EQ(rule.patterns().size(), 1u);
    ASSERT_NE(rule.findPattern("new"), nullptr);
    EXPECT_EQ(rule.findPattern("new")->state(), 7);
    EXPECT_EQ(rule.findPattern("new")->name(), "new");
    EXPECT_EQ(rule.findPattern("old"), nullptr);

    // Renaming a pattern the rule doesn't hold is a no-op: no entry called "other" appears.
    rule.renamePatternTo("missing", "other");
    EXPECT_EQ(rule.patterns().size(), 1u);
}

TEST(KVRule, ReadsItsDictionaryAndWritesItBack)
{
    auto dictionary = nlohmann::json::parse(R"({
        "name": "Dark mail", "state": 1, "script": "body { color: red; }",
        "pattern": {
            "outer key is not read": { "name": "*mail*", "state": 1 },
            "second": { "name": "*inbox*", "state": 0 },
            "nameless": { "state": 1 },
            "not an object": 5
        }
    })");
    auto rule = KVRule::initWithDictionary(dictionary);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->name(), "Dark mail");
    EXPECT_EQ(rule->state(), 1);
    EXPECT_EQ(rule->script(), "body { color: red; }");
    // Two of the four entries survive. The one without a name and the bare number are dropped
    // without failing the whole rule.
    ASSERT_EQ(rule->patterns().size(), 2u);
    EXPECT_EQ(rule->findPattern("*inbox*")->state(), 0);

    // Entries are written under their own names, so the keys "outer key is not read" and "second"
    // are gone after the round trip.
    EXPECT_EQ(rule->toDictionary(), nlohmann::json::parse(R"({
        "name": "Dark mail", "state": 1, "script": "body { color: red; }",
        "pattern": { "*inbox*": { "name": "*inbox*", "state": 0 }, "*mail*": { "name": "*mail*", "state": 1 } }
    })"));

    // A rule without text writes none back.
    auto bare = KVRule::initWithDictionary(nlohmann::json::parse(R"({"name": "bare"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->script(), std::nullopt);
    EXPECT_EQ(bare->state(), 0);
    // A missing state is written out as 0 and an empty pattern set as an empty object; the script
    // key alone is left out.
    EXPECT_EQ(bare->toDictionary(), nlohmann::json::parse(R"({"name": "bare", "state": 0, "pattern": {}})"));
}

TEST(KVRule, RefusesDictionariesWithoutAName)
{
    // All five texts are valid JSON, so parsing succeeds and the refusal comes from the readers:
    // no name, a name that isn't a string, and three documents that aren't objects.
    const char* texts[] = { R"({"state": 1})", R"({"name": 5})", R"("a string")", "[]", "null" };
    for (const char* text : texts) {
        EXPECT_FALSE(KVRule::initWithDictionary(nlohmann::json::parse(text))) << text;
        EXPECT_FALSE(KVPattern::initWithDictionary(nlohmann::json::parse(text))) << text;
    }
}

TEST(KVPattern, ReadsTheStateFromNumbersAndTruthValuesOnly)
{
    // Fractions are cut towards zero, so 2.9 reads as 2. 1e300 lies outside the range of int64_t,
    // where a plain C++ cast would be undefined; it reads as 0, like a string or a missing state.
    const std::pair<const char*, int64_t> cases[] = {
        { R"({"name": "p", "state": 1})", 1 },
        { R"({"name": "p", "state": -3})", -3 },
        { R"({"name": "p", "state": 2.9})", 2 },
        { R"({"name": "p", "state": true})", 1 },
        { R"({"name": "p", "state": false})", 0 },
        { R"({"name": "p", "state": "1"})", 0 },
        { R"({"name": "p", "state": 1e300})", 0 },
        { R"({"name": "p"})", 0 },
    };
    for (const auto& [text, state] : cases) {
        auto pattern = KVPattern::initWithDictionary(nlohmann::json::parse(text));
        ASSERT_TRUE(pattern) << text;
        EXPECT_EQ(pattern->state(), state) << text;
    }
}

TEST(KVNaturalOrder, ComparesDigitRunsByValueAndTheRestByCharacterCode)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Expected results are exactly -1, 0 or 1, not just a sign. In "a2b10" and "a2b9" the runs 2
    // and 2 tie, then 10 beats 9; "007" counts as 7 and so precedes 8.
    const Case cases[] = {
        { "rule 9", "rule 10", -1 },
        { "rule 10", "rule 9", 1 },
        { "a2b10", "a2b9", 1 },
        { "a", "a", 0 },
        { "Zeta", "alpha", -1 }, // case-sensitive: upper case first
        { "a", "ab", -1 },
        { "item 007", "item 8", -1 },
        { "x99999999999999999999999", "x100000000000000000000000", -1 }, // beyond any integer type
        { "1", "a", -1 },
        // Numerically equal runs still order, so the order is strict.
        { "a01", "a1", -1 },
        { "a1", "a01", 1 },
    };
    for (const auto& row : cases)
        EXPECT_EQ(KVNaturalOrder::compare(row.a, row.b), row.order) << row.a << " vs " << row.b;
}
