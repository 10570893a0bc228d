#include "shell/KVApplication.h"

#include <csignal>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <glib-unix.h>
#include <gtkmm/window.h>

namespace {

gboolean terminateOnSignal(gpointer application)
{
    static_cast<KVApplication*>(application)->terminate(KVApplicationDelegate::TerminationSource::signal);
    return G_SOURCE_CONTINUE;
}

} // namespace

Glib::RefPtr<KVApplication> KVApplication::create(const std::string& applicationId, KVApplicationDelegate& delegate,
                                                  MainInterface mainInterface, FirstPage firstPage)
{
    return Glib::RefPtr<KVApplication>(new KVApplication(applicationId, delegate, std::move(mainInterface), std::move(firstPage)));
}

KVApplication::KVApplication(const std::string& applicationId, KVApplicationDelegate& delegate, MainInterface mainInterface,
                             FirstPage firstPage)
    : Gtk::Application(applicationId, Gio::APPLICATION_HANDLES_OPEN)
    , m_delegate(delegate)
    , m_mainInterface(std::move(mainInterface))
    , m_firstPage(std::move(firstPage))
{
    signal_shutdown().connect(sigc::mem_fun(*this, &KVApplication::applicationWillShutDown));
}

KVApplication::~KVApplication()
{
    for (unsigned source : m_signalSources)
        g_source_remove(source);
}

void KVApplication::on_startup()
{
    // Only the primary instance gets here, and the toolkit is up since the application object was
    // made, so a web view can be made before the toolkit's own start-up work.
    if (m_firstPage)
        m_firstPage();
    Gtk::Application::on_startup();
    // The toolkit's start-up derives the class from the program name with its first letter
    // capitalised; the desktop entry's StartupWMClass is the identifier exactly as it stands.
    gdk_set_program_class(get_id().c_str());

    add_action("quit", [this] { terminate(KVApplicationDelegate::TerminationSource::user); });
    set_accel_for_action("app.quit", "<Control>q");
    for (int signalNumber : { SIGTERM, SIGINT })
        m_signalSources.push_back(g_unix_signal_add(signalNumber, terminateOnSignal, this));

    if (m_mainInterface)
        m_mainInterface(*this);
    m_delegate.applicationWillFinishLaunching();
    m_delegate.applicationDidFinishLaunching();
}

void KVApplication::on_activate()
{
    // The launch's own activation has nothing left to do: start-up already showed the window.
    if (!m_launchRequestHandled) {
        m_launchRequestHandled = true;
        return;
    }
    m_delegate.applicationShouldHandleReopenHasVisibleWindows(hasVisibleWindows());
}

void KVApplication::on_open(const type_vec_files& files, const Glib::ustring&)
{
    m_launchRequestHandled = true;
    for (const auto& file : files)
        m_delegate.handleURLEventWithReplyEvent(file->get_uri());
}

void KVApplication::before_emit_vfunc(const Glib::VariantBase& platformData)
{
    Gtk::Application::before_emit_vfunc(platformData);
#ifdef GDK_WINDOWING_WAYLAND
    // The toolkit hands a launch's startup id to X11 only; on Wayland the same text is the
    // activation token, without which the compositor may refuse to raise the window the second
    // launch presents.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_WAYLAND_DISPLAY(display) || !platformData.gobj())
        return;
    const gchar* token = nullptr;
    if (g_variant_lookup(const_cast<GVariant*>(platformData.gobj()), "activation-token", "&s", &token)
        || g_variant_lookup(const_cast<GVariant*>(platformData.gobj()), "desktop-startup-id", "&s", &token))
        gdk_wayland_display_set_startup_notification_id(display, token);
#endif
}

void KVApplication::terminate(KVApplicationDelegate::TerminationSource source)
{
    if (m_willTerminateRaised)
        return;
    if (m_delegate.applicationShouldTerminate(source) != KVApplicationDelegate::TerminateReply::terminateNow)
        return;
    raiseWillTerminate();
    quit();
}

void KVApplication::raiseWillTerminate()
{
    if (m_willTerminateRaised)
        return;
    m_willTerminateRaised = true;
    m_delegate.applicationWillTerminate();
}

void KVApplication::applicationWillShutDown()
{
    // Leaving by another road (the last window closed) must save just the same.
    raiseWillTerminate();
}

bool KVApplication::hasVisibleWindows()
{
    for (const Gtk::Window* window : get_windows())
        if (window->get_visible())
            return true;
    return false;
}
