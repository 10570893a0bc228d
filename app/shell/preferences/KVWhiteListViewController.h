#pragma once

#include "shell/preferences/KVPreferencePane.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/liststore.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>
#include <memory>

class KVBehaviorManager;
class KVWhiteListManager;

// The allow-list pane: which pages stay in the application. Switches and patterns change the list
// in memory at once (the next navigation follows them); the file is written when the pane goes
// out of view.
class KVWhiteListViewController : public KVPreferencePane {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() { add(pattern); }
        Gtk::TreeModelColumn<Glib::ustring> pattern;
    };

    struct Controls {
        Gtk::Box box { Gtk::ORIENTATION_VERTICAL, 10 };
        Gtk::RadioButton allowAll;
        Gtk::RadioButton allowByPatterns;
        Gtk::ComboBoxText mode;
        Gtk::CheckButton subdomains;
        Columns columns;
        Glib::RefPtr<Gtk::ListStore> rows;
        Gtk::ScrolledWindow scroller;
        Gtk::TreeView table;
        Gtk::TreeViewColumn patternColumn;
        Gtk::CellRendererText patternCell;
        Gtk::Button add;
        Gtk::Button remove;
        Gtk::CheckButton openInBackground;
    };

    // This pane sets one behaviour setting but does not save the behaviour settings.
    KVWhiteListViewController(KVWhiteListManager& whiteList, KVBehaviorManager& behavior);

    std::string title() const override { return "Allow-list"; }
    Gtk::Widget& view() override;
    void viewWillDisappear() override;

    Controls& controls();

private:
    void build();
    void load();
    void connect();
    void updateEnabled();
    void addRow();
    void removeRow();
    void rowEdited(const Glib::ustring& path, const Glib::ustring& text);

    KVWhiteListManager& m_whiteList;
    KVBehaviorManager& m_behavior;
    std::unique_ptr<Controls> m_controls;
    bool m_updating = false;
};
