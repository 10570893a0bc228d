/*
 * Works the white list pane through its controls and compares the rows on screen, the white list
 * store and whitelist.json. Unlike a table that is written out as a whole, this one passes
 * finished edits and removals to the store at once, and viewWillDisappear then saves the store to
 * the file. Tests therefore set up the store before open(), check its patterns while the pane is
 * up, and look at the file after the pane leaves. The background checkbox goes to a separate
 * behaviour store, which the pane changes without saving.
 */
#include "shell/preferences/KVWhiteListViewController.h"

#include "TestPreferenceStores.h"
#include "shell/preferences/KVTableEditing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class KVWhiteListViewControllerTest : public ::testing::Test {
protected:
    // The pane reads the store as it opens, so patterns and modes have to be set beforehand for
    // the controls to show them.
    KVWhiteListViewController& open()
    {
        pane = std::make_unique<KVWhiteListViewController>(stores.whiteList, *stores.behavior);
        testShowPaneView(window, pane->view());
        pane->viewWillAppear();
        return *pane;
    }

    std::vector<std::string> rows()
    {
        auto& c = pane->controls();
        std::vector<std::string> texts;
        for (const auto& row : c.rows->children())
            texts.push_back(Glib::ustring(row[c.columns.pattern]).raw());
        return texts;
    }

    void editRow(int row, const std::string& text)
    {
        auto& c = pane->controls();
        Gtk::TreePath path;
        path.push_back(row);
        // The last argument opens the cell's editor along with moving the cursor, which is what
        // testCellEditor looks for next.
        c.table.set_cursor(path, c.patternColumn, true);
        Gtk::Entry* editor = testCellEditor(c.table);
        ASSERT_NE(editor, nullptr);
        testFinishCellEdit(*editor, text);
    }

    std::vector<std::string> savedPatterns() const
    {
        auto file = stores.file("whitelist.json");
        // A missing file and a file without a pattern list both read as empty, so an empty result
        // means that no patterns were saved.
        return file.is_object() ? file.value("pattern", std::vector<std::string> {}) : std::vector<std::string> {};
    }

    TestPreferenceStores stores;
    Gtk::Window window;
    // Last in the class so that it goes first on destruction, before the stores and the window.
    std::unique_ptr<KVWhiteListViewController> pane;
};

}

TEST_F(KVWhiteListViewControllerTest, AnEditedRowKeepsBothPatterns)
{
    stores.whiteList.setAllowAll(false);
    stores.whiteList.addPattern("a.example.com");
    open();
    editRow(0, "b.example.com");
    // Editing adds the new text and leaves the old pattern in the store, so the store has two
    // patterns while the table shows one row.
    EXPECT_EQ(stores.whiteList.patterns(), (std::vector<std::string> { "a.example.com", "b.example.com" }));
    EXPECT_EQ(rows(), std::vector<std::string> { "b.example.com" });
    // The store already has both patterns, but the file is not written until the pane leaves.
    EXPECT_TRUE(savedPatterns().empty());
    pane->viewWillDisappear();
    EXPECT_EQ(savedPatterns(), (std::vector<std::string> { "a.example.com", "b.example.com" }));
}

TEST_F(KVWhiteListViewControllerTest, AnAddedRowLeftEmptyAddsNothing)
{
    stores.whiteList.setAllowAll(false);
    stores.whiteList.addPattern("kept.example");
    auto& c = open().controls();
    c.add.clicked();
    // The new row is visible at once with empty text, while the store gets nothing until an edit
    // leaves some text after trimming.
    EXPECT_EQ(rows(), (std::vector<std::string> { "kept.example", "" }));
    EXPECT_EQ(KVTableEditing::selectedRow(c.table), 1u);
    // The add button opened the new row's editor itself.
    Gtk::Entry* editor = testCellEditor(c.table);
    ASSERT_NE(editor, nullptr);
    testFinishCellEdit(*editor, "  \t ");
    EXPECT_EQ(stores.whiteList.patterns(), std::vector<std::string> { "kept.example" });
    pane->viewWillDisappear();
    EXPECT_EQ(savedPatterns(), std::vector<std::string> { "kept.example" });
}

TEST_F(KVWhiteListViewControllerTest, AnyTextIsStoredAndShownAsText)
{
    stores.whiteList.setAllowAll(false);
    const std::vector<std::string> texts { "say \"hi\" 'there'", "*", std::string(10000, 'w') + ".example" };
    auto& c = open().controls();
    for (const std::string& text : texts) {
        c.add.clicked();
        Gtk::Entry* editor = testCellEditor(c.table);
        ASSERT_NE(editor, nullptr);
        // The added blanks must be trimmed away: the store, the rows and the file are compared
        // with the texts without them.
        testFinishCellEdit(*editor, "  " + text + " ");
    }
    EXPECT_EQ(stores.whiteList.patterns(), texts);
    EXPECT_EQ(rows(), texts);
    pane->viewWillDisappear();
    EXPECT_EQ(savedPatterns(), texts);
    // The long pattern is cut short on screen, not the pane widened by it.
    EXPECT_LT(window.get_width(), 1000);
}

TEST_F(KVWhiteListViewControllerTest, AnEditStillOpenWhenThePaneLeavesIsKept)
{
    stores.whiteList.setAllowAll(false);
    auto& c = open().controls();
    c.add.clicked();
    Gtk::Entry* editor = testCellEditor(c.table);
    ASSERT_NE(editor, nullptr);
    editor->set_text("typed.example");
    // The editor is still open, so leaving has to take its text into the store first and save
    // afterwards; the other order would lose it.
    pane->viewWillDisappear();
    EXPECT_EQ(savedPatterns(), std::vector<std::string> { "typed.example" });
}

TEST_F(KVWhiteListViewControllerTest, ModeControlsSwitchTheListAndEnableWhatApplies)
{
    // Both modes are set explicitly, so the test does not depend on the defaults of the store.
    stores.whiteList.setAllowAll(true);
    stores.whiteList.setAllowPatterns(true);
    auto& c = open().controls();
    auto enabled = [&] {
        // get_sensitive reads the widget's own flag and ignores its parents, so the pane has to
        // set the flag on each of these five controls.
        return std::vector<bool> { c.table.get_sensitive(), c.add.get_sensitive(), c.remove.get_sensitive(), c.mode.get_sensitive(),
                                   c.subdomains.get_sensitive() };
    };
    EXPECT_TRUE(c.allowAll.get_active());
    EXPECT_EQ(enabled(), std::vector<bool>(5, false));

    // The two choices exclude each other: picking patterns must also clear the allowAll button and
    // enable the five controls.
    c.allowByPatterns.clicked();
    EXPECT_FALSE(stores.whiteList.allowAll());
    EXPECT_FALSE(c.allowAll.get_active());
    EXPECT_EQ(enabled(), std::vector<bool>(5, true));

    // Index 1 turns allowPatterns off and disables subdomains alone, since that option applies to
    // an allow list.
    c.mode.set_active(1);
    EXPECT_FALSE(stores.whiteList.allowPatterns());
    EXPECT_EQ(enabled(), (std::vector<bool> { true, true, true, true, false }));

    c.mode.set_active(0);
    EXPECT_TRUE(stores.whiteList.allowPatterns());
    // A click toggles the checkbox, so expecting true afterwards relies on the option starting out
    // off.
    c.subdomains.clicked();
    EXPECT_TRUE(stores.whiteList.allowSubdomains());

    c.allowAll.clicked();
    EXPECT_TRUE(stores.whiteList.allowAll());
    EXPECT_EQ(enabled(), std::vector<bool>(5, false));

    pane->viewWillDisappear();
    auto saved = stores.file("whitelist.json");
    // The fallback is false, so a key missing from the file fails the check. Patterns and
    // subdomains are saved as they were set, although their controls are disabled again.
    EXPECT_EQ(saved.value("allowAll", false), true);
    EXPECT_EQ(saved.value("allowPatterns", false), true);
    EXPECT_EQ(saved.value("allowSubdomains", false), true);
}

TEST_F(KVWhiteListViewControllerTest, RemovingTakesTheRowsPatternAndSelectsTheNextOrTheLast)
{
    stores.whiteList.setAllowAll(false);
    for (const char* pattern : { "one", "two", "three" })
        stores.whiteList.addPattern(pattern);
    auto& c = open().controls();

    // With the selection cleared, remove has no row to act on and must not fall back to the first
    // or last one.
    KVTableEditing::selectRow(c.table, std::nullopt);
    c.remove.clicked();
    EXPECT_EQ(rows().size(), 3u);

    KVTableEditing::selectRow(c.table, 1);
    c.remove.clicked();
    EXPECT_EQ(stores.whiteList.patterns(), (std::vector<std::string> { "one", "three" }));
    EXPECT_EQ(rows(), (std::vector<std::string> { "one", "three" }));
    // "three" moved up from index 2 to 1, so the selection stays at 1 and a second click removes
    // it.
    EXPECT_EQ(KVTableEditing::selectedRow(c.table), 1u);

    c.remove.clicked();
    EXPECT_EQ(rows(), std::vector<std::string> { "one" });
    // Index 1 was the last of two rows, so the selection drops to the new last row, index 0.
    EXPECT_EQ(KVTableEditing::selectedRow(c.table), 0u);
    pane->viewWillDisappear();
    EXPECT_EQ(savedPatterns(), std::vector<std::string> { "one" });
}

TEST_F(KVWhiteListViewControllerTest, TheBackgroundCheckboxSetsTheBehaviourSettingWithoutSavingIt)
{
    auto& c = open().controls();
    // Read before the click, so the comparison at the end shows that neither the click nor leaving
    // the pane wrote the setting to the file.
    auto before = stores.file("behavior.json");
    EXPECT_FALSE(c.openInBackground.get_active());
    c.openInBackground.clicked();
    EXPECT_TRUE(stores.behavior->openOtherAppInBackground());
    pane->viewWillDisappear();
    EXPECT_EQ(stores.file("behavior.json"), before);
}
