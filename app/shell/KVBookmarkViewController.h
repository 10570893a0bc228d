/*
 * Holds the pop-over for adding a bookmark along with the address it is for; the widgets are
 * members, so the object has to stay alive while the pop-over is open.
 */
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <string>

// The pop-over that adds the current page as a bookmark under a name the user may change.
class KVBookmarksManager;

class KVBookmarkViewController {
public:
    KVBookmarkViewController(Gtk::Widget& anchor, KVBookmarksManager& bookmarks, const std::string& url, const std::string& name);

    Gtk::Popover& popover() { return m_popover; }
    Gtk::Entry& nameTextField() { return m_nameTextField; }
    void okClick();
    void cancelClick() { m_popover.popdown(); }

private:
    // Not owned; it must still exist when the user confirms.
    KVBookmarksManager& m_bookmarks;
    // A copy, so the page may move on while the user is typing.
    std::string m_url;
    Gtk::Popover m_popover;
    Gtk::Box m_content { Gtk::ORIENTATION_VERTICAL, 8 };
    Gtk::Label m_title { "Add Bookmark" };
    Gtk::Entry m_nameTextField;
    Gtk::Box m_buttons { Gtk::ORIENTATION_HORIZONTAL, 8 };
    Gtk::Button m_cancel { "Cancel" };
    Gtk::Button m_ok { "OK" };
};
