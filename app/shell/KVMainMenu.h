#pragma once

#include "engine/browsing/KVBrowsingServices.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/shell/KVKeyBindings.h"

#include <gtkmm/accelgroup.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/radiomenuitem.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AppDelegate;

// The main menu of one browser window. Its commands go to the application delegate; the history
// and bookmark menus are filled each time they open (and only then, so a window costs the same
// however long the history is), and the user-agent menu keeps its check mark on the agent in use
// in every window. It also hears the window's keys that mean a command without being the
// accelerator of an item (KVKeyBindings).
class KVMainMenu {
public:
    // The latest visits the history menu lists.
    static constexpr size_t recentHistoryItems = 50;

    // `stores` outlive the menu.
    KVMainMenu(AppDelegate& delegate, Gtk::Window& window, const KVBrowsingServices::Stores& stores);
    ~KVMainMenu();

    Gtk::MenuBar& menuBar() { return m_menuBar; }
    Gtk::Menu& historyMenu() { return m_historyMenu; }
    Gtk::Menu& bookmarkMenu() { return m_bookmarkMenu; }
    Gtk::MenuItem& showBookmarkItem() { return *m_showBookmark; }
    Gtk::MenuItem& showToolbarItem() { return *m_showToolbar; }
    // What an enterprise profile may take out of the menu.
    void setMobileDesktopItemsVisible(bool visible);
    void setBookmarkItemsVisible(bool visible);
    // The two commands that enter the tray mode, in the application and the View menus.
    void setStatusBarItemsVisible(bool visible);
    Gtk::MenuItem& statusBarItem() { return *m_statusBarItem; }
    Gtk::MenuItem& statusBarItemInViewMenu() { return *m_statusBarItemInViewMenu; }
    // The application menu's about, preferences and help commands; an enterprise profile may hide
    // the preferences.
    Gtk::MenuItem& aboutItem() { return *m_aboutItem; }
    Gtk::MenuItem& preferencesItem() { return *m_preferencesItem; }
    Gtk::MenuItem& helpItem() { return *m_helpItem; }
    void setPreferencesItemVisible(bool visible);
    // The View menu's two ways into the user scripts and styles window.
    void setUserScriptStyleItemsVisible(bool visible);
    Gtk::MenuItem& userScriptsMenuItem() { return *m_userScriptsMenuItem; }
    Gtk::MenuItem& userStylesMenuItem() { return *m_userStylesMenuItem; }
    // The name whose item carries the check mark; "" when none does.
    std::string checkedAgent() const;

    void rebuildHistoryMenu();
    void rebuildBookmarkMenu();
    void setBookmarkTitle(bool shown);
    void checkAgent(const std::string& name);
    // The dock monitor's items follow its state, the same in every window.
    void setDockMonitorTitle(const std::string& title);
    void setEditDockMonitorItemVisible(bool visible);
    Gtk::MenuItem& dockMonitorItem() { return *m_dockMonitorItem; }
    Gtk::MenuItem& editDockMonitorItem() { return *m_editDockMonitorItem; }
    void perform(KVKeyCommand command);

private:
    Gtk::MenuItem& addItem(Gtk::Menu& menu, const std::string& title, std::function<void()> action);
    Gtk::MenuItem& addItem(Gtk::Menu& menu, const std::string& title, KVKeyCommand command);
    // An item named after a stored title: shortened on screen, whole in its tooltip.
    Gtk::MenuItem& addTitleItem(Gtk::Menu& menu, const std::string& title, std::function<void()> action);
    bool keyPressed(GdkEventKey* event, KVKeyBindings::Turn turn);
    void addSeparator(Gtk::Menu& menu);
    void addDockMonitorItems(Gtk::Menu& menu);
    // The list that keeps an item of this menu alive, which also decides whether a rebuild drops it.
    std::vector<std::unique_ptr<Gtk::Widget>>& ownerOf(Gtk::Menu& menu);
    Gtk::Menu& addSubmenu(const std::string& title);
    void clear(Gtk::Menu& menu);

    AppDelegate& m_delegate;
    const KVBrowsingServices::Stores& m_stores;
    Gtk::MenuBar m_menuBar;
    Glib::RefPtr<Gtk::AccelGroup> m_accelerators;
    std::vector<std::unique_ptr<Gtk::Menu>> m_menus;
    std::vector<std::unique_ptr<Gtk::Widget>> m_items;
    Gtk::Menu m_historyMenu;
    Gtk::Menu m_bookmarkMenu;
    // The history menu's items that follow the store; its navigation items stay, since their
    // accelerators work while the menu is closed.
    std::vector<std::unique_ptr<Gtk::Widget>> m_historyItems;
    std::vector<std::unique_ptr<Gtk::Widget>> m_bookmarkItems;
    Gtk::MenuItem* m_showBookmark = nullptr;
    Gtk::MenuItem* m_showToolbar = nullptr;
    Gtk::MenuItem* m_requestMobile = nullptr;
    Gtk::MenuItem* m_requestDesktop = nullptr;
    Gtk::MenuItem* m_bookmarkMenuItem = nullptr;
    Gtk::MenuItem* m_dockMonitorItem = nullptr;
    Gtk::MenuItem* m_editDockMonitorItem = nullptr;
    Gtk::MenuItem* m_statusBarItem = nullptr;
    Gtk::MenuItem* m_statusBarItemInViewMenu = nullptr;
    Gtk::MenuItem* m_aboutItem = nullptr;
    Gtk::MenuItem* m_preferencesItem = nullptr;
    Gtk::MenuItem* m_helpItem = nullptr;
    Gtk::MenuItem* m_userScriptsMenuItem = nullptr;
    Gtk::MenuItem* m_userStylesMenuItem = nullptr;
    Gtk::RadioMenuItem::Group m_agentGroup;
    std::map<std::string, Gtk::RadioMenuItem*> m_agentItems;
    bool m_checkingAgent = false;
    KVNotificationCenter::Observation m_agentObservation;
    bool m_historyNavigationBuilt = false;
};
