#pragma once

#include "shell/preferences/KVPreferencePane.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/liststore.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>
#include <memory>

class KVShortcutManager;

// The address-bar shortcuts pane: a table of shortcut and address, edited freely and written to
// the store, in the table's order, when the pane goes out of view.
class KVShortcutViewController : public KVPreferencePane {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns()
        {
            add(shortcut);
            add(url);
        }
        Gtk::TreeModelColumn<Glib::ustring> shortcut;
        Gtk::TreeModelColumn<Glib::ustring> url;
    };

    struct Controls {
        Gtk::Box box { Gtk::ORIENTATION_VERTICAL, 10 };
        Columns columns;
        Glib::RefPtr<Gtk::ListStore> rows;
        Gtk::ScrolledWindow scroller;
        Gtk::TreeView table;
        Gtk::TreeViewColumn shortcutColumn;
        Gtk::TreeViewColumn urlColumn;
        Gtk::CellRendererText shortcutCell;
        Gtk::CellRendererText urlCell;
        Gtk::Button add;
        Gtk::Button remove;
    };

    explicit KVShortcutViewController(KVShortcutManager& shortcuts);

    std::string title() const override { return "Shortcuts"; }
    Gtk::Widget& view() override;
    void viewWillDisappear() override;

    Controls& controls();

private:
    void build();
    void addRow();
    void removeRow();

    KVShortcutManager& m_shortcuts;
    std::unique_ptr<Controls> m_controls;
};
