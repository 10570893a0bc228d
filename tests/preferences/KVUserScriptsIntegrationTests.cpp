/*
 * Runs the user scripts and styles window on rule files in a temporary folder and checks the
 * widgets, the stores and the files against one another. RulesFixture owns the two rule stores and
 * combines them with the shared stores, and paneOf and storeOf pick the matching pane and store so
 * that one test body can serve both tabs. Rules and patterns reach the store as they are added,
 * while editor text waits until the edit ends through a change of rule or the window closing.
 * Tests about persistence then read the file through a second manager, and the last one loads a
 * real page to see the rule applied.
 */
#include "TarvoHelper/TestReadOnlyFolder.h"
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestWait.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestPageView.h"
#include "logic/page/KVScriptsManager.h"
#include "logic/page/KVStylesManager.h"
#include "shell/preferences/KVUserScriptsWindowController.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtksourceview/gtksource.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The shared stores with the user scripts and styles on files of the test's own.
struct RulesFixture {
    // The order of these members matters: both managers build their paths from folder, and stores
    // is put together from both managers.
    std::string folder;
    KVStylesManager styles;
    KVScriptsManager scripts;
    KVBrowsingServices::Stores stores;

    static std::string makeFolder()
    {
        // Returns a newly allocated path, or null on failure. The fallback path then stands in for
        // it, and g_free accepts null.
        char* made = g_dir_make_tmp("rules-XXXXXX", nullptr);
        std::string path = made ? made : "/nonexistent";
        g_free(made);
        return path;
    }

    // By default the scripts file lies in a Scripts subfolder that makeFolder does not create, so
    // the store starts with neither the file nor its folder. A test passes both paths to set up a
    // bundle with a separate settings copy.
    explicit RulesFixture(std::optional<std::string> scriptsPath = std::nullopt, std::optional<std::string> settingsCopy = std::nullopt)
        : folder(makeFolder())
        , styles(folder + "/userstyles.json")
        , scripts(scriptsPath.value_or(folder + "/Scripts/userscripts.json"), settingsCopy)
        , stores(storesWith(styles, scripts))
    {
    }

    // Static because it runs in the constructor's initializer list, before the stores member
    // exists.
    static KVBrowsingServices::Stores storesWith(KVStylesManager& styles, KVScriptsManager& scripts)
    {
        auto shared = KVBrowsingServices::sharedStores();
        // The values are matched by position, so this list must follow the member order of Stores;
        // styles and scripts take the last two places.
        return { shared.settings, shared.behavior, shared.whiteList, shared.history, shared.bookmarks, shared.zoom,
                 shared.shortcuts, shared.defaults, shared.web, shared.scripts, styles, scripts };
    }
};

// Ends an edit the way Return does.
void typeName(KVCellView& cell, const std::string& text)
{
    // The new text replaces the old name as a whole. If the cell refuses the name it stays in
    // editing, and a later call can type another one over it.
    cell.startEditing();
    cell.textField().set_text(text);
    cell.textField().activate();
}

std::string languageOf(KVUserScriptsViewController& pane)
{
    GtkSourceBuffer* buffer = GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(pane.editor())));
    GtkSourceLanguage* language = gtk_source_buffer_get_language(buffer);
    // A buffer without a language gives an empty string, which matches neither expected id, so a
    // missing highlighter shows up as a failed comparison.
    return language ? gtk_source_language_get_id(language) : "";
}

// One run of a test body that both tabs share: what labels failures, language is the GtkSourceView
// id expected in the editor, and text is sample content with line breaks.
struct TabCase {
    const char* what;
    KVUserScriptsWindowController::Tab tab;
    const char* language;
    const char* text;
};

const TabCase tabCases[] = {
    { "scripts", KVUserScriptsWindowController::Tab::scripts, "js", "document.title = \"ran\";\n" },
    { "styles", KVUserScriptsWindowController::Tab::styles, "css", "body {\n  background: #123456;\n}\n" },
};

KVUserScriptsViewController& paneOf(KVUserScriptsWindowController& window, KVUserScriptsWindowController::Tab tab)
{
    if (tab == KVUserScriptsWindowController::Tab::styles)
        return window.styles();
    return window.scripts();
}

// Hands back the styles store through its base type, which is why the same rule and pattern calls
// work for both tabs.
KVScriptsManager& storeOf(RulesFixture& fixture, KVUserScriptsWindowController::Tab tab)
{
    if (tab == KVUserScriptsWindowController::Tab::styles)
        return fixture.styles;
    return fixture.scripts;
}

} // namespace

TEST(KVUserScriptsViewController, ANewRowIsNamedAfterItsIndexAndIsOnBeforeAnyText)
{
    for (const TabCase& c : tabCases) {
        SCOPED_TRACE(c.what);
        // A new folder and new stores for each tab, so numbering starts again at "Rule 0".
        RulesFixture fixture;
        KVScriptsManager& store = storeOf(fixture, c.tab);
        KVUserScriptsWindowController window(fixture.stores);
        window.show(c.tab);
        KVUserScriptsViewController& pane = paneOf(window, c.tab);
        // The enum value doubles as the page index of the notebook, so reordering the tabs means
        // changing the enum as well.
        EXPECT_EQ(window.tabs().get_current_page(), static_cast<int>(c.tab));
        EXPECT_EQ(languageOf(pane), c.language);

        pane.addRule();
        KVCellView* first = pane.ruleCell(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->name(), "Rule 0");
        EXPECT_EQ(first->tag(), KVCellView::rulesTag);
        EXPECT_TRUE(first->checkBox().get_active());
        EXPECT_TRUE(first->isEditing()) << "a new row starts in editing";
        // The rule is in the store under its default name while that name is still being edited;
        // ending the edit is not what creates it.
        EXPECT_EQ(store.rulesArray(), (std::vector<std::string> { "Rule 0" }));
        EXPECT_EQ(store.getRuleState("Rule 0"), 1);
        // No value means that a script was not stored yet, which is different from a stored empty
        // text.
        EXPECT_EQ(store.scriptForRule("Rule 0"), std::nullopt);
        EXPECT_EQ(pane.selectedRule(), "Rule 0");

        pane.addPattern();
        ASSERT_NE(pane.patternCell(0), nullptr);
        EXPECT_EQ(pane.patternCell(0)->name(), "*domain_0*");
        EXPECT_EQ(pane.patternCell(0)->tag(), KVCellView::patternsTag);
        // The number in the default pattern is its index within the rule, and the pattern starts
        // switched on, like the rule.
        EXPECT_EQ(store.getPatternStateForRulule("*domain_0*", "Rule 0"), 1);

        // Both checkboxes reach the store: the rule's own state, and the pattern's of the selected rule.
        first->checkBox().set_active(false);
        EXPECT_EQ(store.getRuleState("Rule 0"), 0);
        pane.patternCell(0)->checkBox().set_active(false);
        EXPECT_EQ(store.getPatternStateForRulule("*domain_0*", "Rule 0"), 0);

        // A second rule, then removing the first: the row left is "Rule 1", and a rule added now
        // must not take that name and with it the user's rule.
        pane.addRule();
        EXPECT_EQ(pane.ruleCell(1)->name(), "Rule 1");
        EXPECT_TRUE(pane.patternsTable().get_children().empty()) << "the new rule's patterns are shown";
        // Written straight to the store while "Rule 1" is selected and its editor is empty.
        // Selecting the other row must not put that untouched empty text over it, or the check for
        // "kept" below fails.
        store.addScriptForRule(std::string("kept"), "Rule 1");
        pane.rulesTable().select_row(*pane.rulesTable().get_row_at_index(0));
        EXPECT_EQ(pane.selectedRule(), "Rule 0");
        pane.removeRule();
        EXPECT_EQ(store.rulesArray(), (std::vector<std::string> { "Rule 1" }));
        EXPECT_EQ(pane.selectedRule(), "Rule 1") << "the row at the same position is selected";
        EXPECT_EQ(pane.editorText(), "kept");
        pane.addRule();
        // One row was left, so the new row has index 1 and would be called "Rule 1" by index
        // alone. That name is taken, and the next free number is used.
        EXPECT_EQ(pane.ruleCell(1)->name(), "Rule 2");
        EXPECT_EQ(store.scriptForRule("Rule 1"), "kept");

        // Removing every rule leaves nothing selected and the patterns and editor empty.
        pane.removeRule();
        pane.removeRule();
        EXPECT_TRUE(store.rulesArray().empty());
        EXPECT_EQ(pane.selectedRule(), "");
        EXPECT_EQ(pane.editorText(), "");
        EXPECT_TRUE(pane.patternsTable().get_children().empty());
        pane.removeRule(); // nothing selected: nothing happens
        window.window().hide();
    }
}

TEST(KVUserScriptsViewController, ClearingANameKeepsItsRowInEditing)
{
    RulesFixture fixture;
    KVUserScriptsWindowController window(fixture.stores);
    window.show(KVUserScriptsWindowController::Tab::scripts);
    KVUserScriptsViewController& pane = window.scripts();
    pane.addRule();
    pane.addRule();
    // The reference is kept through several renames below, so a rename has to update this cell
    // rather than replace it.
    KVCellView& cell = *pane.ruleCell(0);
    // Adding the second rule moved the selection to it, and the later check of selectedRule()
    // needs the first one selected.
    pane.rulesTable().select_row(*pane.rulesTable().get_row_at_index(0));

    typeName(cell, "");
    EXPECT_TRUE(cell.isEditing());
    EXPECT_EQ(cell.textField().get_text(), "") << "the typed text stays for the user to fix";
    // The entry and the cell disagree on purpose: the entry shows the refused text, while name()
    // and the store keep the last accepted name.
    EXPECT_EQ(cell.name(), "Rule 0");
    EXPECT_EQ(fixture.scripts.rulesArray(), (std::vector<std::string> { "Rule 0", "Rule 1" }));

    typeName(cell, "Rule 1");
    EXPECT_TRUE(cell.isEditing()) << "another rule's name is refused too";
    EXPECT_EQ(fixture.scripts.rulesArray(), (std::vector<std::string> { "Rule 0", "Rule 1" }));

    typeName(cell, "Mail");
    EXPECT_EQ(cell.name(), "Mail");
    EXPECT_EQ(pane.selectedRule(), "Mail");
    // The new name takes the old one's place at index 0 rather than going to the end, and the rule
    // keeps its state and the selection.
    EXPECT_EQ(fixture.scripts.rulesArray(), (std::vector<std::string> { "Mail", "Rule 1" }));
    EXPECT_EQ(fixture.scripts.getRuleState("Mail"), 1);

    pane.addPattern();
    KVCellView& pattern = *pane.patternCell(0);
    typeName(pattern, "");
    EXPECT_TRUE(pattern.isEditing());
    EXPECT_EQ(fixture.scripts.patternsNamesForRule("Mail"), (std::vector<std::string> { "*domain_0*" }));
    typeName(pattern, "*mail.example*");
    EXPECT_EQ(fixture.scripts.patternsNamesForRule("Mail"), (std::vector<std::string> { "*mail.example*" }));
    // As with rules, renaming a pattern carries its on state over to the new name.
    EXPECT_EQ(fixture.scripts.getPatternStateForRulule("*mail.example*", "Mail"), 1);
    EXPECT_EQ(pane.selectedPattern(), "*mail.example*");
    window.window().hide();
}

TEST(KVUserScriptsViewController, ClosingSavesTextTypedWhileTheEditorStillHasTheFocus)
{
    for (const TabCase& c : tabCases) {
        SCOPED_TRACE(c.what);
        RulesFixture fixture;
        KVScriptsManager& store = storeOf(fixture, c.tab);
        {
            // The window lives in its own scope, so it is gone before the file is read back.
            KVUserScriptsWindowController window(fixture.stores);
            window.show(c.tab);
            KVUserScriptsViewController& pane = paneOf(window, c.tab);
            pane.addRule();
            pane.addPattern();
            gtk_widget_grab_focus(GTK_WIDGET(pane.editor()));
            // Without the focus the edit could have ended already, and the test would no longer
            // show that closing is what saves the text.
            ASSERT_TRUE(gtk_widget_is_focus(GTK_WIDGET(pane.editor())));
            pane.setEditorText(c.text);
            EXPECT_EQ(store.scriptForRule("Rule 0"), std::nullopt) << "stored when the edit ends";
            // As the title bar's close button does: the delete event arrives from the main loop.
            window.window().close();
            // Closing is asynchronous, so the main loop has to run until the window is hidden; the
            // wait gives up after five seconds.
            ASSERT_TRUE(testWaitUntilIterating([&] { return !window.window().get_visible(); }, 5s));
            EXPECT_EQ(store.scriptForRule("Rule 0"), c.text);
        }
        // What the window wrote, as the next start reads it.
        KVScriptsManager reloaded(store.activeJsonPath());
        EXPECT_EQ(reloaded.rulesArray(), (std::vector<std::string> { "Rule 0" }));
        EXPECT_EQ(reloaded.scriptForRule("Rule 0"), c.text);
        EXPECT_EQ(reloaded.patternsNamesForRule("Rule 0"), (std::vector<std::string> { "*domain_0*" }));
        EXPECT_NE(reloaded.findScriptFor("http://x/domain_0/"), std::nullopt);

        // Opened again, the window shows what was saved.
        KVUserScriptsWindowController again(fixture.stores);
        again.show(c.tab);
        EXPECT_EQ(paneOf(again, c.tab).editorText(), c.text);
        EXPECT_EQ(paneOf(again, c.tab).ruleCell(0)->name(), "Rule 0");
        again.window().hide();
    }
}

TEST(KVUserScriptsViewController, SelectingARuleKeepsTheTextTypedForThePreviousOne)
{
    RulesFixture fixture;
    KVUserScriptsWindowController window(fixture.stores);
    window.show(KVUserScriptsWindowController::Tab::scripts);
    KVUserScriptsViewController& pane = window.scripts();
    pane.addRule();
    pane.setEditorText("first();");
    // Adding a rule selects it, which ends the edit of "Rule 0": "first();" goes to the store and
    // the editor is emptied for the new rule.
    pane.addRule();
    EXPECT_EQ(pane.editorText(), "");
    pane.setEditorText("second();");
    pane.rulesTable().select_row(*pane.rulesTable().get_row_at_index(0));
    EXPECT_EQ(pane.editorText(), "first();");
    EXPECT_EQ(fixture.scripts.scriptForRule("Rule 0"), "first();");
    // Stored by the selection change above, not by closing the window, which is still open here.
    EXPECT_EQ(fixture.scripts.scriptForRule("Rule 1"), "second();");
    window.window().hide();
}

TEST(KVUserScriptsViewController, NamesAreStoredAndShownAsTheyWereTyped)
{
    // Quotes, a bare wildcard, great length, markup and a template placeholder: text that would
    // come back changed if it were escaped, parsed or cut on its way to the file or the label.
    const std::string names[] = { "\"quoted\" 'and' `back`", "*", std::string(10000, 'n'), "<b>not markup</b> & ${x}" };
    for (const std::string& name : names) {
        // Cut to 24 characters so that the 10000-character name does not flood a failure message.
        SCOPED_TRACE(name.substr(0, 24));
        RulesFixture fixture;
        {
            KVUserScriptsWindowController window(fixture.stores);
            window.show(KVUserScriptsWindowController::Tab::scripts);
            KVUserScriptsViewController& pane = window.scripts();
            pane.addRule();
            typeName(*pane.ruleCell(0), name);
            pane.addPattern();
            typeName(*pane.patternCell(0), name);
            EXPECT_EQ(pane.ruleCell(0)->textField().get_text(), name);
            EXPECT_EQ(pane.patternCell(0)->textField().get_text(), name);
            window.window().hide();
        }
        KVScriptsManager reloaded(fixture.scripts.activeJsonPath());
        EXPECT_EQ(reloaded.rulesArray(), (std::vector<std::string> { name }));
        // The same text serves as rule name and pattern, and the lookup by name also shows that
        // the rule can be found again under it.
        EXPECT_EQ(reloaded.patternsNamesForRule(name), (std::vector<std::string> { name }));
        KVUserScriptsWindowController again(fixture.stores);
        again.show(KVUserScriptsWindowController::Tab::scripts);
        EXPECT_EQ(again.scripts().ruleCell(0)->textField().get_text(), name);
        again.window().hide();
    }
}

TEST(KVUserScriptsViewController, AReadOnlyBundleSendsTheRulesToTheSettingsFolder)
{
    std::string bundle = RulesFixture::makeFolder();
    std::string bundleFile = bundle + "/userscripts.json";
    const std::string shipped = R"([{"name":"Shipped","state":1,"script":"shipped();","pattern":{}}])";
    // A length of -1 makes GLib take the text up to its terminating null. The file must be written
    // before the folder becomes read-only.
    ASSERT_TRUE(g_file_set_contents(bundleFile.c_str(), shipped.c_str(), -1, nullptr));
    // The settings subfolder does not exist yet, so saving has to create it along with the file.
    std::string settingsCopy = RulesFixture::makeFolder() + "/settings/userscripts.json";
    TestReadOnlyFolder readOnly(bundle);
    // Stops here if the folder still accepts writes, since the store would then have no reason to
    // turn to the settings copy.
    ASSERT_TRUE(readOnly.holds()) << "the bundle folder could not be made read-only";

    RulesFixture fixture(bundleFile, settingsCopy);
    {
        KVUserScriptsWindowController window(fixture.stores);
        window.show(KVUserScriptsWindowController::Tab::scripts);
        KVUserScriptsViewController& pane = window.scripts();
        EXPECT_EQ(pane.ruleCell(0)->name(), "Shipped");
        EXPECT_EQ(pane.editorText(), "shipped();");
        pane.setEditorText("edited();");
        // Hiding ends the edit and stores it, so the text has to be saved by the time the bundle
        // file is read below.
        window.window().hide();
    }
    gchar* inBundle = nullptr;
    ASSERT_TRUE(g_file_get_contents(bundleFile.c_str(), &inBundle, nullptr, nullptr));
    EXPECT_EQ(std::string(inBundle), shipped);
    g_free(inBundle);

    // Given the same two paths, a new manager must settle on the settings copy and find the edited
    // text there, not the shipped one.
    KVScriptsManager nextStart(bundleFile, settingsCopy);
    EXPECT_EQ(nextStart.activeJsonPath(), settingsCopy);
    EXPECT_EQ(nextStart.scriptForRule("Shipped"), "edited();");
}

TEST(KVUserScriptsViewController, APageGetsARuleEditedInTheWindowAtItsNextLoad)
{
    TestHttpServer site;
    site.handle("/follow", [](const TestHttpRequest&) {
        // With no-store the second load asks the server again instead of reusing the first page
        // from the cache.
        return TestHttpResponse { .headers = { { "Cache-Control", "no-store" } }, .body = "<!DOCTYPE html><html><head></head><body>page</body></html>" };
    });
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    // The probe is an expression evaluated in the page, and expected is its result once the rule
    // applies. Without the rule the script probe gives "no" and the style probe gives the
    // browser's own body margin.
    struct Case {
        const char* what;
        KVUserScriptsWindowController::Tab tab;
        const char* text;
        const char* probe;
        const char* expected;
    };
    const Case cases[] = {
        { "script", KVUserScriptsWindowController::Tab::scripts, "document.documentElement.dataset.ruled = 'yes';",
          "document.documentElement.dataset.ruled || 'no'", "yes" },
        { "style", KVUserScriptsWindowController::Tab::styles, "body {\n  margin-left: 77px;\n}",
          "getComputedStyle(document.body).marginLeft", "77px" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RulesFixture fixture;
        // The rule stores come from the fixture, and the two services set next are borrowed from
        // the test's system services.
        KVBrowsingServices services(fixture.stores);
        services.desktop = TestBrowserWindow::systemServices().desktop;
        services.contentBlocker = TestBrowserWindow::systemServices().contentBlocker;
        TestBrowserWindow browser(services);
        auto loadAndProbe = [&] {
            browser.selected().loadRequest(site.url("/follow"));
            // Comparing the URL as well keeps the first wait from ending on a window that is idle
            // because its load has not begun.
            bool loaded = testWaitUntilIterating([&] {
                return !browser.selected().webview()->isLoading() && browser.selected().webview()->url() == site.url("/follow");
            }, 30s);
            EXPECT_TRUE(loaded);
            auto answer = TestPageView::evaluateIn(browser.selected().webview()->webView(), c.probe);
            return answer && answer->is_string() ? answer->get<std::string>() : std::string("<no answer>");
        };
        std::string before = loadAndProbe();
        // A reading taken before the rule exists, so that the second one can be put down to the
        // rule and not to the page.
        EXPECT_NE(before, c.expected);

        KVUserScriptsWindowController window(fixture.stores);
        window.show(c.tab);
        KVUserScriptsViewController& pane = paneOf(window, c.tab);
        pane.addRule();
        pane.addPattern();
        // The star covers what stands between host and path, such as a port, so the pattern does
        // not depend on where the server listens.
        typeName(*pane.patternCell(0), "127.0.0.1*/follow");
        pane.setEditorText(c.text);
        window.window().hide();

        // The browser window was open before the rule was made; a fresh load is enough to pick it
        // up, without a restart.
        EXPECT_EQ(loadAndProbe(), c.expected);
    }
}
