/*
 * Shows the address bar shortcuts as an editable table of two columns and writes the table back
 * when the pane disappears. view() builds the controls once and fills the list store from
 * KVShortcutManager. From then on edits, additions and removals change the list store alone, and
 * viewWillDisappear() replaces the manager's contents with the rows.
 */
#include "shell/preferences/KVShortcutViewController.h"

#include "logic/preferences/KVTableRowRemoval.h"
#include "logic/stores/KVShortcutManager.h"
#include "shell/preferences/KVTableEditing.h"

#include <gtkmm/label.h>
#include <tuple>

KVShortcutViewController::KVShortcutViewController(KVShortcutManager& shortcuts)
    : m_shortcuts(shortcuts)
{
}

Gtk::Widget& KVShortcutViewController::view()
{
    if (!m_controls) {
        // Set before build() runs, because build() and the handlers it connects reach the widgets
        // through m_controls.
        m_controls = std::make_unique<Controls>();
        build();
    }
    return m_controls->box;
}

KVShortcutViewController::Controls& KVShortcutViewController::controls()
{
    // Makes sure the controls exist, so this can be called before the pane has ever been shown.
    view();
    return *m_controls;
}

void KVShortcutViewController::build()
{
    Controls& c = *m_controls;
    setPaneMargins(c.box);

    auto* intro = Gtk::make_managed<Gtk::Label>("Typing a shortcut in the address bar opens its address.");
    intro->set_halign(Gtk::ALIGN_START);
    intro->set_line_wrap(true);

    c.rows = Gtk::ListStore::create(c.columns);
    auto shortcuts = m_shortcuts.shortcuts();
    auto urls = m_shortcuts.urls();
    // The two lists are read side by side and the shorter one sets the number of rows: three
    // shortcuts with two addresses give two rows.
    for (std::size_t index = 0; index < shortcuts.size() && index < urls.size(); ++index) {
        auto row = *c.rows->append();
        row[c.columns.shortcut] = shortcuts[index];
        row[c.columns.url] = urls[index];
    }
    c.table.set_model(c.rows);
    for (auto [column, cell, field, title, width] :
         { std::tuple { &c.shortcutColumn, &c.shortcutCell, &c.columns.shortcut, "Shortcut", 140 },
           std::tuple { &c.urlColumn, &c.urlCell, &c.columns.url, "Address", 280 } }) {
        cell->property_editable() = true;
        cell->property_ellipsize() = Pango::ELLIPSIZE_END;
        column->set_title(title);
        column->pack_start(*cell, true);
        column->add_attribute(cell->property_text(), *field);
        column->set_resizable(true);
        column->set_min_width(width);
        c.table.append_column(*column);
        // The renderer does not keep what was typed, so this handler puts it into the model. The
        // field pointer leads into the columns of m_controls, which are declared before the cells
        // and so outlive them. An edit whose path no longer names a row is dropped.
        cell->signal_edited().connect([this, field](const Glib::ustring& path, const Glib::ustring& text) {
            if (auto iter = m_controls->rows->get_iter(path))
                (*iter)[*field] = text;
        });
    }
    c.urlColumn.set_expand(true);
    c.scroller.add(c.table);
    c.scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    c.scroller.set_shadow_type(Gtk::SHADOW_IN);
    c.scroller.set_size_request(460, 240);

    for (auto [button, icon, tip] : { std::tuple { &c.add, "list-add-symbolic", "Add a shortcut" },
                                      std::tuple { &c.remove, "list-remove-symbolic", "Remove the selected shortcut" } }) {
        button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
        button->set_tooltip_text(tip);
    }
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    buttons->get_style_context()->add_class("linked");
    buttons->pack_start(c.add, Gtk::PACK_SHRINK);
    buttons->pack_start(c.remove, Gtk::PACK_SHRINK);
    buttons->set_halign(Gtk::ALIGN_START);

    c.box.pack_start(*intro, Gtk::PACK_SHRINK);
    c.box.pack_start(c.scroller, Gtk::PACK_EXPAND_WIDGET);
    c.box.pack_start(*buttons, Gtk::PACK_SHRINK);

    c.add.signal_clicked().connect([this] { addRow(); });
    c.remove.signal_clicked().connect([this] { removeRow(); });
}

void KVShortcutViewController::addRow()
{
    Controls& c = *m_controls;
    c.rows->append();
    // append() puts the row last, so its index is the new count less one: the fourth row has index
    // 3.
    std::size_t row = c.rows->children().size() - 1;
    KVTableEditing::startEditing(c.table, row, c.shortcutColumn);
    KVTableEditing::selectRow(c.table, row);
}

void KVShortcutViewController::removeRow()
{
    Controls& c = *m_controls;
    auto row = KVTableEditing::selectedRow(c.table);
    if (!row)
        return;
    c.rows->erase(c.rows->children()[*row]);
    // The index dates from before the removal and the count from after it. selectRow() clears the
    // selection if it is given no row.
    KVTableEditing::selectRow(c.table, KVTableRowRemoval::rowToSelect(*row, c.rows->children().size()));
}

void KVShortcutViewController::viewWillDisappear()
{
    // A pane that was never shown has no table to write back, so the store is left as it is.
    if (!m_controls)
        return;
    Controls& c = *m_controls;
    // This has to come before the rows are read: text in an open cell reaches the model only
    // through signal_edited, and would otherwise be missing from what is stored.
    KVTableEditing::finishEditing(c.table);
    // The table is the whole truth: rows removed here leave the store, and the store drops rows
    // without a shortcut.
    m_shortcuts.clearShortcuts();
    for (const auto& row : c.rows->children())
        m_shortcuts.setShortCutForUrl(Glib::ustring(row[c.columns.shortcut]).raw(), Glib::ustring(row[c.columns.url]).raw());
    m_shortcuts.saveJson();
}
