/*
 * Helpers that translate between row numbers and GTK tree paths for tables with editable cells. A
 * row number is the first element of a path, so it counts top-level rows, which suits flat list
 * models.
 */
#include "shell/preferences/KVTableEditing.h"

#include <gtkmm/celleditable.h>

std::optional<std::size_t> KVTableEditing::selectedRow(Gtk::TreeView& table)
{
    auto selected = table.get_selection()->get_selected();
    if (!selected)
        return std::nullopt;
    Gtk::TreePath path = table.get_model()->get_path(selected);
    if (path.empty())
        return std::nullopt;
    return static_cast<std::size_t>(path[0]);
}

void KVTableEditing::selectRow(Gtk::TreeView& table, std::optional<std::size_t> row)
{
    if (!row) {
        table.get_selection()->unselect_all();
        return;
    }
    Gtk::TreePath path;
    path.push_back(static_cast<int>(*row));
    table.get_selection()->select(path);
}

void KVTableEditing::startEditing(Gtk::TreeView& table, std::size_t row, Gtk::TreeViewColumn& column)
{
    Gtk::TreePath path;
    path.push_back(static_cast<int>(row));
    table.grab_focus();
    // The last argument opens the cell for editing at once instead of just moving the cursor
    // there.
    table.set_cursor(path, column, true);
}

// With no editor open this does nothing. The loop runs over a copy of the child list, so an editor
// that leaves the table as it ends does not disturb it.
void KVTableEditing::finishEditing(Gtk::TreeView& table)
{
    // The open cell editor is the table's one child widget.
    for (Gtk::Widget* child : table.get_children())
        if (auto* editable = dynamic_cast<Gtk::CellEditable*>(child))
            editable->editing_done();
}
