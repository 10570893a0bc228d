#include <giomm.h>
#include <glibmm.h>

// Started by the session bus on the first message to its name; leaves again when idle, so the
// next request starts a fresh copy.
int main()
{
    Gio::init();
    auto loop = Glib::MainLoop::create();
    constexpr unsigned idleSeconds = 60;

    guint owner = Gio::DBus::own_name(
        Gio::DBus::BUS_TYPE_SESSION, "com.Drevik.tarvohelper",
        sigc::slot<void, const Glib::RefPtr<Gio::DBus::Connection>&, Glib::ustring>(),
        sigc::slot<void, const Glib::RefPtr<Gio::DBus::Connection>&, Glib::ustring>(),
        [loop](const Glib::RefPtr<Gio::DBus::Connection>&, Glib::ustring name) {
            g_message("lost the bus name %s", name.c_str());
            loop->quit();
        });
    Glib::signal_timeout().connect_seconds_once([loop] { loop->quit(); }, idleSeconds);
    loop->run();
    Gio::DBus::unown_name(owner);
    return 0;
}
