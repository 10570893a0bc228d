/*
 * Holds the widgets of the removal pop-over as plain members, so they live exactly as long as this
 * object, which must therefore outlast the time the pop-over is shown.
 */
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

// The pop-over that removes one bookmark chosen from the list of names.
class KVBookmarksManager;

class KVBookmarkRemoveViewController {
public:
    KVBookmarkRemoveViewController(Gtk::Widget& anchor, KVBookmarksManager& bookmarks);

    Gtk::Popover& popover() { return m_popover; }
    Gtk::ComboBoxText& comboBookmarks() { return m_comboBookmarks; }
    void removeClick();
    void cancelClick() { m_popover.popdown(); }

private:
    // Not owned: the store must outlive this object, since a click uses it long after
    // construction.
    KVBookmarksManager& m_bookmarks;
    Gtk::Popover m_popover;
    Gtk::Box m_content { Gtk::ORIENTATION_VERTICAL, 8 };
    Gtk::Label m_title { "Remove Bookmark" };
    Gtk::ComboBoxText m_comboBookmarks;
    Gtk::Box m_buttons { Gtk::ORIENTATION_HORIZONTAL, 8 };
    Gtk::Button m_cancel { "Cancel" };
    Gtk::Button m_remove { "Remove" };
};
