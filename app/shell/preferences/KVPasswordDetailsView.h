#pragma once

#include "logic/passwords/KVPasswordList.h"
#include "shell/preferences/KVPasswordListIcon.h"

#include <chrono>
#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <memory>

// The details page of the passwords pane: one account's site mark and host, and its user name,
// password and website as buttons that open a menu of what can be done with them. The password
// shows as dots, and as itself only while the pointer is over it.
class KVPasswordDetailsView {
public:
    // A copied password leaves the clipboard after `clipboardClearDelay` unless something else
    // was copied since.
    explicit KVPasswordDetailsView(std::chrono::milliseconds clipboardClearDelay);
    ~KVPasswordDetailsView();

    KVPasswordDetailsView(const KVPasswordDetailsView&) = delete;
    KVPasswordDetailsView& operator=(const KVPasswordDetailsView&) = delete;

    Gtk::Widget& view() { return m_detailsBaseView; }
    void showEntry(const KVPasswordList::Entry& entry);
    void clear();

    KVPasswordListIcon& iconView() { return m_detailsIconView; }
    Gtk::Label& hostName() { return m_detailsTFHostName; }
    Gtk::Button& userName() { return m_detailsTFUserName; }
    Gtk::Button& password() { return m_detailsTFPassword; }
    Gtk::Button& website() { return m_detailsTFWebsite; }
    Gtk::Button& editButton() { return m_detailsEditButton; }
    Gtk::Menu* openMenu() { return m_openMenu.get(); }

private:
    void showMenuUnder(Gtk::Button& button, std::vector<std::pair<const char*, std::function<void()>>> items);
    void copyUserNameClicked();
    void copyPasswordClicked();
    void copyWebsiteClicked();
    void openWebsiteClicked();

    const std::chrono::milliseconds m_clipboardClearDelay;
    KVPasswordList::Entry m_entry;
    Gtk::Box m_detailsBaseView { Gtk::ORIENTATION_VERTICAL, 6 };
    KVPasswordListIcon m_detailsIconView { 64 };
    Gtk::Label m_detailsTFHostName;
    Gtk::Button m_detailsTFUserName;
    Gtk::Button m_detailsTFPassword;
    Gtk::Button m_detailsTFWebsite;
    Gtk::Button m_detailsEditButton { "Edit" };
    std::unique_ptr<Gtk::Menu> m_openMenu;
};
