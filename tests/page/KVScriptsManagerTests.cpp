/*
 * Exercises the rule store and its CSS variant against real files in a temporary home. Tests fill
 * a manager in memory or from a file, then check its queries directly or save and build a second
 * manager on the same path, since only a fresh load shows what reached the disk. Two small helpers
 * read the generated CSS wrapper the way a script engine would, so the escaping is judged by its
 * result as well as by its spelling. The last tests pass two paths, a bundle file and a settings
 * copy, and follow which of them is read and written.
 */
#include "TarvoHelper/TestReadOnlyFolder.h"
#include "TestTemporaryHome.h"
#include "logic/page/KVScriptsManager.h"
#include "logic/page/KVStylesManager.h"
#include "logic/stores/KVAtomicFile.h"

#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>

namespace {

// An absent value writes no file at all, while an empty string leaves an existing file of zero
// bytes, so the two cases stay distinct. The folder of the path must already exist, because the
// stream does not create it.
std::unique_ptr<KVScriptsManager> storeWith(const std::string& path, const std::optional<std::string>& contents)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the manager below opens the same path.
    if (contents)
        std::ofstream(path, std::ios::trunc) << *contents;
    return std::make_unique<KVScriptsManager>(path);
}

// The text between the backquotes of the wrapped CSS.
std::string templateLiteralOf(const std::string& script)
{
    const std::string opening = "var css = `";
    const std::string closing = "`;\n";
    // The first opening and the last closing are taken on purpose: a backquote that ended the
    // literal too early stays inside the returned text, where cookedValue rejects it.
    size_t start = script.find(opening);
    size_t end = script.rfind(closing);
    if (start == std::string::npos || end == std::string::npos || end < start)
        return "<no literal>";
    return script.substr(start + opening.size(), end - start - opening.size());
}

// What a JavaScript engine reads from the literal: fails on anything that would end it early or
// open an interpolation, and undoes the escapes the wrapper may use.
std::optional<std::string> cookedValue(const std::string& literal)
{
    std::string value;
    for (size_t i = 0; i < literal.size(); ++i) {
        char c = literal[i];
        if (c == '`')
            return std::nullopt;
        // Only the pair opens an interpolation. A dollar before another character, or as the last
        // character, is ordinary text and falls through to be copied.
        if (c == '$' && i + 1 < literal.size() && literal[i + 1] == '{')
            return std::nullopt;
        if (c != '\\') {
            value += c;
            continue;
        }
        // Steps onto the escaped character. A backslash with nothing after it would, in the real
        // script, escape the closing backquote, so it counts as a failure.
        if (++i == literal.size())
            return std::nullopt;
        char escaped = literal[i];
        // Backslash and newline together add nothing to the value, which is why the wrapped CSS
        // comes back with its lines joined.
        if (escaped == '\n')
            continue; // a line continuation
        if (escaped != '\\' && escaped != '`' && escaped != '$')
            return std::nullopt; // an escape the wrapper never writes
        value += escaped;
    }
    return value;
}

} // namespace

TEST(KVScriptsManager, LoadsOnlyAnArrayOfRuleObjects)
{
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        std::vector<std::string> rules;
    };
    // Expected names are in sorted order, not file order. One element of the wrong type rejects
    // the whole array, even the good rule before it, while an object whose name is absent or not a
    // string is dropped alone.
    const Case cases[] = {
        { "missing file", std::nullopt, {} },
        { "empty file", "", {} },
        { "not JSON", "[{\"name\": ", {} },
        { "an object at the top", R"({"name": "a", "state": 1})", {} },
        { "an element that is not an object", R"([{"name": "a"}, 5])", {} },
        { "rules without a name are dropped", R"([{"name": "b"}, {"state": 1}, {"name": 3}, {"name": "a"}])", { "a", "b" } },
        { "a later rule replaces an earlier one", R"([{"name": "a", "script": "1"}, {"name": "a", "script": "2"}])", { "a" } },
    };
    for (const auto& row : cases) {
        TestTemporaryHome home;
        auto store = storeWith(home.path() + "/userscripts.json", row.contents);
        EXPECT_EQ(store->rulesArray(), row.rules) << row.name;
    }

    // The last row above only shows that a single "a" remains. This shows which one: the script is
    // "2", from the later object.
    TestTemporaryHome home;
    auto store = storeWith(home.path() + "/userscripts.json", R"([{"name": "a", "script": "1"}, {"name": "a", "script": "2"}])");
    EXPECT_EQ(store->scriptForRule("a"), "2");
}

TEST(KVScriptsManager, SavesEveryRuleAndLoadsThemBackInAFolderItCreates)
{
    TestTemporaryHome home;
    // Neither "deeper" nor "still" exists yet, so the save has to create both levels.
    std::string path = home.path() + "/deeper/still/userstyles.json";
    KVStylesManager store(path);
    store.addRuleState("Dark", 1);
    store.addScriptForRule("body { background: #000; }", "Dark");
    store.addPatternForRuleState("*mail*", "Dark", 1);
    store.addPatternForRuleState("*inbox*", "Dark", 0);
    // Gets neither script nor pattern, to show that a rule with only a name and a state survives
    // the round trip.
    store.addRuleState("Unfinished", 0);
    store.addRuleState("Ünïcode", 1);
    ASSERT_TRUE(store.saveJson());

    auto text = KVAtomicFile::read(path);
    // Must stop the test here on failure, since the next line dereferences the optional.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos) << "compact JSON";

    KVStylesManager reloaded(path);
    EXPECT_EQ(reloaded.rulesArray(), (std::vector<std::string> { "Dark", "Unfinished", "Ünïcode" }));
    EXPECT_EQ(reloaded.scriptForRule("Dark"), "body { background: #000; }");
    // A script that was never set comes back as absent, not as an empty string.
    EXPECT_EQ(reloaded.scriptForRule("Unfinished"), std::nullopt);
    // An unknown rule also reports 0, so this check means something only because rulesArray above
    // has already shown that the rule was loaded.
    EXPECT_EQ(reloaded.getRuleState("Unfinished"), 0);
    EXPECT_EQ(reloaded.patternsNamesForRule("Dark"), (std::vector<std::string> { "*inbox*", "*mail*" }));
    EXPECT_EQ(reloaded.getPatternStateForRulule("*inbox*", "Dark"), 0);
    EXPECT_EQ(reloaded.getPatternStateForRulule("*mail*", "Dark"), 1);
}

TEST(KVScriptsManager, AFailedSaveLeavesTheStoreUsable)
{
    TestTemporaryHome home;
    // A regular file stands where the save needs a folder. No folder can be created beneath it, so
    // the failure does not depend on permissions.
    std::string blocker = home.path() + "/file";
    std::ofstream(blocker) << "x";
    KVScriptsManager store(blocker + "/userscripts.json");
    store.addRuleState("a", 1);
    EXPECT_FALSE(store.saveJson());
    EXPECT_EQ(store.rulesArray(), (std::vector<std::string> { "a" }));
}

TEST(KVScriptsManager, ListsNamesInNaturalOrder)
{
    TestTemporaryHome home;
    KVScriptsManager store(home.path() + "/userscripts.json");
    for (const char* name : { "rule 10", "rule 9", "Rule 1", "rule 1", "a" })
        store.addRuleState(name, 1);
    for (const char* pattern : { "*domain_12*", "*domain_2*", "*domain_1*" })
        store.addPatternForRuleState(pattern, "a", 1);

    // Runs of digits compare as numbers, so 9 comes before 10, though plain text order would put
    // "rule 10" first. Case still counts: "Rule 1" sorts ahead of "a" and stays a separate rule
    // from "rule 1".
    EXPECT_EQ(store.rulesArray(), (std::vector<std::string> { "Rule 1", "a", "rule 1", "rule 9", "rule 10" }));
    EXPECT_EQ(store.patternsNamesForRule("a"), (std::vector<std::string> { "*domain_1*", "*domain_2*", "*domain_12*" }));
    EXPECT_TRUE(store.patternsNamesForRule("no such rule").empty());
}

TEST(KVScriptsManager, RenamesAndRemovesRulesAndPatterns)
{
    TestTemporaryHome home;
    KVScriptsManager store(home.path() + "/userscripts.json");
    store.addRuleState("old", 1);
    store.addScriptForRule("alert(1)", "old");
    store.addPatternForRuleState("p", "old", 1);
    store.addRuleState("taken", 0);

    // Renaming onto a name in use replaces that rule entirely: script and state now come from
    // "old", hence state 1 where "taken" had 0.
    store.renameRuleToName("old", "taken");
    EXPECT_EQ(store.rulesArray(), (std::vector<std::string> { "taken" }));
    EXPECT_EQ(store.scriptForRule("taken"), "alert(1)");
    EXPECT_EQ(store.getRuleState("taken"), 1);
    // The name is held twice, as the map key and inside the rule, and a rename has to change both.
    EXPECT_EQ(store.rules().at("taken").name(), "taken");

    // The source must be looked up before the target is replaced, or this call would wipe "taken".
    store.renameRuleToName("missing", "taken");
    EXPECT_EQ(store.scriptForRule("taken"), "alert(1)") << "renaming an unknown rule changes nothing";

    store.renamePatternToNameForRule("p", "q", "taken");
    EXPECT_EQ(store.patternsNamesForRule("taken"), (std::vector<std::string> { "q" }));
    store.setStateForRuleForPattern(0, "taken", "q");
    EXPECT_EQ(store.getPatternStateForRulule("q", "taken"), 0);
    // Setting the state of a pattern the rule does not have adds that pattern. Note the argument
    // order, state, rule, pattern, whereas the getter takes the pattern before the rule.
    store.setStateForRuleForPattern(1, "taken", "added");
    EXPECT_EQ(store.patternsNamesForRule("taken"), (std::vector<std::string> { "added", "q" }));
    store.removePatternFromRule("q", "taken");
    store.removePatternFromRule("q", "missing");
    EXPECT_EQ(store.patternsNamesForRule("taken"), (std::vector<std::string> { "added" }));

    store.setStateForRule(0, "taken");
    EXPECT_EQ(store.getRuleState("taken"), 0);
    // Unlike setStateForRule, which keeps the rest of the rule, this starts an empty rule under
    // the name. Callers must therefore add the state first, then script and patterns.
    store.addRuleState("taken", 1);
    EXPECT_TRUE(store.patternsNamesForRule("taken").empty()) << "adding a rule replaces the old one";
    EXPECT_EQ(store.scriptForRule("taken"), std::nullopt);

    store.removeRule("taken");
    store.removeRule("missing");
    EXPECT_TRUE(store.rulesArray().empty());
    // A removed rule reads the same as a disabled one.
    EXPECT_EQ(store.getRuleState("taken"), 0);
}

TEST(KVScriptsManager, TheFirstEnabledMatchingRuleChoosesTheText)
{
    struct Rule {
        const char* name;
        int64_t state;
        std::optional<std::string> script;
        const char* pattern;
        int64_t patternState;
    };
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        // Absent both when no enabled rule matches and when the matching rule has no text.
        std::optional<std::string> expected;
    };
    // The address tested contains both "mail" and "example", so in the row with two enabled rules
    // both match and the name decides: "a" wins although "b" was added first. The search ends at
    // the first enabled match even if it has no text, but goes on past disabled rules.
    const Case cases[] = {
        { "a disabled rule never injects", { { "r", 0, "x", "*mail*", 1 } }, std::nullopt },
        { "a switched-off pattern still matches", { { "r", 1, "x", "*mail*", 0 } }, "x" },
        { "no pattern matches", { { "r", 1, "x", "*news*", 1 } }, std::nullopt },
        { "two enabled rules: only the first in name order", { { "b", 1, "second", "*mail*", 1 }, { "a", 1, "first", "*example*", 1 } }, "first" },
        { "a matching rule without text hides the others", { { "a", 1, std::nullopt, "*mail*", 1 }, { "b", 1, "x", "*mail*", 1 } }, std::nullopt },
        { "a disabled rule is passed over", { { "a", 0, "off", "*mail*", 1 }, { "b", 1, "on", "*mail*", 1 } }, "on" },
        { "a pattern of only a star matches everything", { { "r", 1, "everywhere", "*", 1 } }, "everywhere" },
    };
    for (const auto& row : cases) {
        TestTemporaryHome home;
        KVScriptsManager store(home.path() + "/userscripts.json");
        for (const auto& rule : row.rules) {
            store.addRuleState(rule.name, rule.state);
            store.addScriptForRule(rule.script, rule.name);
            store.addPatternForRuleState(rule.pattern, rule.name, rule.patternState);
        }
        EXPECT_EQ(store.findScriptFor("https://mail.example.com/inbox"), row.expected) << row.name;
    }
}

TEST(KVStylesManager, WrapsCssSoThatNoTextCanLeaveTheTemplateLiteral)
{
    struct Case {
        const char* name;
        std::string css;
        // The source text between the backquotes, escapes included, not the value it evaluates to.
        std::string literal;
    };
    // These strings are escaped once for C++ as well. In the last row the CSS holds a backslash
    // followed by a backquote; escaping only the backquote would give two backslashes and a bare
    // backquote, which ends the literal. Both are escaped, giving three backslashes before it.
    const Case cases[] = {
        { "plain CSS stays as it is", "body { color: red; }", "body { color: red; }" },
        { "two lines join into one", "a {\ncolor: red; }", "a {\\\ncolor: red; }" },
        { "a backquote cannot end the literal", "a { content: \"`\"; }", "a { content: \"\\`\"; }" },
        { "an interpolation cannot open", "a { content: \"${alert(1)}\"; }", "a { content: \"\\${alert(1)}\"; }" },
        { "a lone dollar stays", "a { content: \"$5\"; }", "a { content: \"$5\"; }" },
        { "CSS escapes keep their backslash", "a::before { content: \"\\201C\"; }", "a::before { content: \"\\\\201C\"; }" },
        { "a backslash cannot escape the closing quote", "x\\`;alert(1);`", "x\\\\\\`;alert(1);\\`" },
    };
    for (const auto& row : cases) {
        std::string script = KVStylesManager::wrapCss(row.css);
        std::string literal = templateLiteralOf(script);
        EXPECT_EQ(literal, row.literal) << row.name;
        // Newlines are the one thing the wrapper loses, so the evaluated literal must equal the
        // CSS without them.
        std::string joined = row.css;
        std::erase(joined, '\n');
        EXPECT_EQ(cookedValue(literal), joined) << row.name;
    }

    std::string script = KVStylesManager::wrapCss("body {}");
    for (const char* piece : { "GM_addStyle(css)", "PRO_addStyle(css)", "addStyle(css)", "createElement(\"style\")",
                               "node.type = \"text/css\"", "getElementsByTagName(\"head\")", "document.documentElement.appendChild" })
        EXPECT_NE(script.find(piece), std::string::npos) << piece;
    // The searched text is six characters long, so finding it at size minus 6 means that nothing
    // follows the call.
    EXPECT_EQ(script.rfind("})();\n"), script.size() - 6) << "the function runs at once";
}

// A bundle installed system-wide: its rules file is readable and its folder refuses writes.
TEST(KVScriptsManager, ABundleThatCannotBeWrittenKeepsTheRulesInTheSettingsFolder)
{
    TestTemporaryHome home;
    std::string bundleFolder = home.path() + "/Tarvo.app/Contents/Resources/Scripts";
    ASSERT_EQ(::g_mkdir_with_parents(bundleFolder.c_str(), 0700), 0);
    std::string bundleFile = bundleFolder + "/userscripts.json";
    // The raw string needs its own delimiter because the script text contains a closing
    // parenthesis followed by a quote, which would end a plain one.
    std::ofstream(bundleFile) << R"json([{"name":"Shipped","state":1,"script":"shipped()","pattern":{}}])json";
    std::string settingsCopy = home.dataHome() + "/Tarvo/id/userscripts.json";

    {
        TestReadOnlyFolder readOnly(bundleFolder);
        // If writes still succeeded here, the save would go to the bundle and the checks below
        // would test nothing.
        ASSERT_TRUE(readOnly.holds()) << "the bundle folder could not be made read-only";

        KVScriptsManager store(bundleFile, settingsCopy);
        EXPECT_EQ(store.rulesArray(), (std::vector<std::string> { "Shipped" })) << "the bundle's rules before any copy";
        store.addRuleState("Mine", 1);
        store.addScriptForRule("mine()", "Mine");
        ASSERT_TRUE(store.saveJson()) << "the edits must land somewhere";
        // The active path follows the save: from here on the store works with the copy.
        EXPECT_EQ(store.activeJsonPath(), settingsCopy);
        EXPECT_EQ(KVAtomicFile::read(bundleFile).value_or(""), R"json([{"name":"Shipped","state":1,"script":"shipped()","pattern":{}}])json");

        KVScriptsManager reloaded(bundleFile, settingsCopy);
        // "Shipped" is there too because the save writes the full set of rules, not just the
        // edits.
        EXPECT_EQ(reloaded.rulesArray(), (std::vector<std::string> { "Mine", "Shipped" }));
        EXPECT_EQ(reloaded.scriptForRule("Mine"), "mine()");
    }

    // Writable again (an update replaced the bundle): the copy is still the one read and written,
    // or the user's newer rules would silently give way to the bundle's.
    std::ofstream(bundleFile, std::ios::trunc) << R"([{"name":"Updated","state":1,"pattern":{}}])";
    KVScriptsManager afterUpdate(bundleFile, settingsCopy);
    EXPECT_EQ(afterUpdate.rulesArray(), (std::vector<std::string> { "Mine", "Shipped" }));
    afterUpdate.removeRule("Shipped");
    ASSERT_TRUE(afterUpdate.saveJson());
    // The removed rule stays gone and "Updated" does not appear, so the copy replaces the bundle's
    // rules and is never merged with them.
    EXPECT_EQ(KVScriptsManager(bundleFile, settingsCopy).rulesArray(), (std::vector<std::string> { "Mine" }));
    EXPECT_EQ(KVAtomicFile::read(bundleFile).value_or(""), R"([{"name":"Updated","state":1,"pattern":{}}])");
}

TEST(KVScriptsManager, AWritableBundleMakesNoSettingsCopy)
{
    TestTemporaryHome home;
    std::string bundleFile = home.path() + "/Tarvo.app/Contents/Resources/Scripts/userscripts.json";
    std::string settingsCopy = home.dataHome() + "/Tarvo/id/userscripts.json";
    // The bundle folder does not exist yet. Being able to create it is enough for the bundle path
    // to be used.
    KVScriptsManager store(bundleFile, settingsCopy);
    store.addRuleState("Mine", 1);
    ASSERT_TRUE(store.saveJson());
    EXPECT_TRUE(KVAtomicFile::read(bundleFile));
    EXPECT_FALSE(g_file_test(settingsCopy.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(store.activeJsonPath(), bundleFile);
}
