/*
 * Drives the shortcut preferences pane through its own table, buttons and cell editors, then
 * compares the table, the shortcut store and shortcuts.json. A test puts shortcuts in the store
 * before calling open(), since the pane fills its table while opening. Edits stay in the table
 * until viewWillDisappear writes them out, so saved() is read after that call. rows() shows what
 * the user sees, and saved() what the next start would find.
 */
#include "shell/preferences/KVShortcutViewController.h"

#include "TestPreferenceStores.h"
#include "shell/preferences/KVTableEditing.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class KVShortcutViewControllerTest : public ::testing::Test {
protected:
    // Replaces an earlier pane, so references taken from its controls() must not be used after a
    // second call.
    KVShortcutViewController& open()
    {
        pane = std::make_unique<KVShortcutViewController>(*stores.shortcuts);
        testShowPaneView(window, pane->view());
        pane->viewWillAppear();
        return *pane;
    }

    Pairs rows()
    {
        auto& c = pane->controls();
        Pairs pairs;
        for (const auto& row : c.rows->children())
            pairs.emplace_back(Glib::ustring(row[c.columns.shortcut]).raw(), Glib::ustring(row[c.columns.url]).raw());
        return pairs;
    }

    // A new row, its shortcut typed into the editor the add button opened, then its address.
    void addRow(const std::string& shortcut, const std::string& url)
    {
        auto& c = pane->controls();
        c.add.clicked();
        Gtk::Entry* editor = testCellEditor(c.table);
        // A failed ASSERT returns from this helper alone; the calling test carries on to its next
        // line.
        ASSERT_NE(editor, nullptr);
        testFinishCellEdit(*editor, shortcut);
        auto row = KVTableEditing::selectedRow(c.table);
        ASSERT_TRUE(row);
        KVTableEditing::startEditing(c.table, *row, c.urlColumn);
        editor = testCellEditor(c.table);
        ASSERT_NE(editor, nullptr);
        testFinishCellEdit(*editor, url);
    }

    // A file that is missing or holds something other than an object gives an empty list, so a
    // comparison fails on the contents instead of throwing.
    Pairs saved() const
    {
        Pairs pairs;
        auto file = stores.file("shortcuts.json");
        if (file.is_object())
            for (const auto& [key, value] : file.items())
                pairs.emplace_back(key, value.get<std::string>());
        return pairs;
    }

    TestPreferenceStores stores;
    Gtk::Window window;
    // Declared last so that it is destroyed first, while the stores and the window it was shown in
    // still exist.
    std::unique_ptr<KVShortcutViewController> pane;
};

}

TEST_F(KVShortcutViewControllerTest, ClosingThePaneDropsRowsWithAnEmptyShortcut)
{
    stores.shortcuts->setShortCutForUrl("g", "https://example.com/g");
    open();
    EXPECT_EQ(rows(), (Pairs { { "g", "https://example.com/g" } }));
    addRow("", "https://example.com/nameless");
    addRow("w", "https://example.com/w");
    // The row without a shortcut is still in the table here; it is dropped when the pane leaves.
    EXPECT_EQ(rows().size(), 3u);
    pane->viewWillDisappear();
    EXPECT_EQ(saved(), (Pairs { { "g", "https://example.com/g" }, { "w", "https://example.com/w" } }));
    EXPECT_EQ(stores.shortcuts->findUrlForShortcut("w"), "https://example.com/w");
    EXPECT_FALSE(stores.shortcuts->findUrlForShortcut(""));
}

TEST_F(KVShortcutViewControllerTest, TheTableIsTheWholeTruthWhenThePaneLeaves)
{
    stores.shortcuts->setShortCutForUrl("a", "https://a.example/");
    stores.shortcuts->setShortCutForUrl("b", "https://b.example/");
    stores.shortcuts->setShortCutForUrl("c", "https://c.example/");
    auto& c = open().controls();

    // With no row selected, the remove button must leave the table as it is.
    KVTableEditing::selectRow(c.table, std::nullopt);
    c.remove.clicked();
    EXPECT_EQ(rows().size(), 3u);

    KVTableEditing::selectRow(c.table, 1);
    c.remove.clicked();
    // Removing index 1 from a, b, c moves c up to index 1, and the selection stays at that index.
    EXPECT_EQ(KVTableEditing::selectedRow(c.table), 1u);
    // A shortcut renamed in place replaces the old one rather than joining it.
    KVTableEditing::startEditing(c.table, 0, c.shortcutColumn);
    Gtk::Entry* editor = testCellEditor(c.table);
    ASSERT_NE(editor, nullptr);
    testFinishCellEdit(*editor, "\"quoted\" *");
    pane->viewWillDisappear();
    EXPECT_EQ(saved(), (Pairs { { "\"quoted\" *", "https://a.example/" }, { "c", "https://c.example/" } }));
}

TEST_F(KVShortcutViewControllerTest, AnEditStillOpenWhenThePaneLeavesIsKept)
{
    auto& c = open().controls();
    c.add.clicked();
    EXPECT_EQ(KVTableEditing::selectedRow(c.table), 0u);
    Gtk::Entry* editor = testCellEditor(c.table);
    ASSERT_NE(editor, nullptr);
    const std::string longShortcut(10000, 's');
    // The text is set but the edit is not finished, so viewWillDisappear has to commit it before
    // saving. The address was not reached, which shows that an empty address is kept although an
    // empty shortcut is not.
    editor->set_text(longShortcut);
    pane->viewWillDisappear();
    EXPECT_EQ(saved(), (Pairs { { longShortcut, "" } }));
}
