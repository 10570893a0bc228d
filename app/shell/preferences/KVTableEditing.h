#pragma once

#include <cstddef>
#include <gtkmm/treeview.h>
#include <optional>

// What the preferences tables with editable text cells share: selecting a row by its index,
// starting an edit in a new row, and ending an edit still open when the pane goes away, so what
// was typed is kept as if the user had pressed Return.
class KVTableEditing {
public:
    static std::optional<std::size_t> selectedRow(Gtk::TreeView& table);
    static void selectRow(Gtk::TreeView& table, std::optional<std::size_t> row);
    static void startEditing(Gtk::TreeView& table, std::size_t row, Gtk::TreeViewColumn& column);
    static void finishEditing(Gtk::TreeView& table);
};
