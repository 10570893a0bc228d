#pragma once

#include "logic/base/KVBusObject.h"
#include "logic/base/KVGObjectRef.h"

#include <cairomm/surface.h>
#include <functional>
#include <gdkmm/pixbuf.h>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Gtk {
class Window;
}
class KVMainWindowController;
class KVTabViewController;

// The application's icon in the desktop's tray: a StatusNotifierItem on the session bus, with the
// application icon and its unread badge as pixels, and the menu of KVStatusBarMenu. A click on it
// (Activate) runs `action`, the menu request (ContextMenu, SecondaryActivate) runs `rightAction`,
// each on a later turn of the main loop with the place the tray gave, when it gave one.
class KVStatusBarItemView {
public:
    using Click = std::function<void(std::optional<std::pair<int, int>> where)>;

    static constexpr const char* objectPath = "/StatusNotifierItem";
    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

    // `id` is the bundle identifier, `title` the application's name.
    KVStatusBarItemView(GDBusConnection* connection, std::string id, std::string title, std::string menuPath, Click action, Click rightAction);
    ~KVStatusBarItemView();
    KVStatusBarItemView(const KVStatusBarItemView&) = delete;
    KVStatusBarItemView& operator=(const KVStatusBarItemView&) = delete;

    // Tells the desktop's watcher about the item. `done` hears true once the watcher took it, false
    // when there is no watcher or it refused. A watcher that starts later (a panel restarted) is
    // told again.
    void registerWithWatcher(std::function<void(bool registered)> done);

    // The picture and the badge drawn in the tray; the tray is told to fetch them again.
    void setImage(const Glib::RefPtr<Gdk::Pixbuf>& image, const std::string& badgeLabel);
    // The icon `side` pixels square as the tray shows it.
    Cairo::RefPtr<Cairo::ImageSurface> drawRect(int side) const;

    // What the mode keeps while it lasts: the window whose content the pop-over shows, that
    // content, the windows it hid, and how much of the window's height was not content.
    KVMainWindowController* windowController = nullptr;
    KVTabViewController* contentViewController = nullptr;
    std::vector<Gtk::Window*> arrayWindows;
    double toolBarHeight = 0;

private:
    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error, gpointer data);
    GVariant* property(const std::string& name) const;
    GVariant* pixmaps() const;
    void sendRegistration(std::function<void(bool)> done);
    void emit(const char* signal);

    GDBusConnection* m_connection = nullptr;
    std::string m_id;
    std::string m_title;
    std::string m_menuPath;
    Click m_action;
    Click m_rightAction;
    Glib::RefPtr<Gdk::Pixbuf> m_image;
    std::string m_badgeLabel;
    guint m_watch = 0;
    bool m_watcherSeen = false;
    KVGObjectRef<GCancellable> m_cancellable;
    // Last: the bus stops calling in before anything it reaches goes.
    KVBusObject m_busObject;
};
