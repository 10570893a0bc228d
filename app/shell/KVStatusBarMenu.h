#pragma once

#include "logic/base/KVBusObject.h"

#include <functional>
#include <gio/gio.h>
#include <gtkmm/menu.h>
#include <memory>
#include <string>
#include <vector>

// The tray icon's small menu, twice: over com.canonical.dbusmenu for the trays that draw the
// menu themselves, and as a toolkit menu popped up at the pointer for the trays that only say
// "the user asked for the menu". Every item runs its action on a later turn of the main loop,
// after the click or the bus call that chose it has been answered.
class KVStatusBarMenu {
public:
    struct Item {
        std::string title;
        std::function<void()> action;
    };

    static constexpr const char* objectPath = "/MenuBar";

    // Exports the menu on `connection` (which may be none: then only the toolkit menu exists).
    KVStatusBarMenu(GDBusConnection* connection, std::vector<Item> items);
    ~KVStatusBarMenu();
    KVStatusBarMenu(const KVStatusBarMenu&) = delete;
    KVStatusBarMenu& operator=(const KVStatusBarMenu&) = delete;

    bool exported() const { return m_busObject.exported(); }
    Gtk::Menu& menu() { return m_menu; }
    void popUpAtPointer();

private:
    static void methodCalled(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error, gpointer data);
    void called(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* layout(int id) const;
    GVariant* properties(int id) const;
    bool knows(int id) const { return id >= 0 && id <= static_cast<int>(m_items.size()); }
    void activate(int id);

    GDBusConnection* m_connection = nullptr;
    std::vector<Item> m_items;
    Gtk::Menu m_menu;
    std::vector<std::unique_ptr<Gtk::MenuItem>> m_menuItems;
    // Last: the bus stops calling in before anything it reaches goes.
    KVBusObject m_busObject;
};
