#include "logic/stores/KVBundle.h"
#include "logic/stores/KVUniqueID.h"
#include "logic/shell/KVLaunchHandOver.h"
#include "engine/browsing/KVWebManager.h"
#include "shell/AppDelegate.h"
#include "shell/KVApplication.h"

#include <algorithm>
#include <cstdio>
#include <gio/gio.h>

namespace {

// The id names the settings folder, so a bad one is refused before anything reads or creates a
// file; without a window, since nothing may be shown before the stores exist.
bool uniqueIDIsUsable(const KVBundle& bundle)
{
    auto id = bundle.uniqueID();
    if (!id)
        return true;
    std::string problem = KVUniqueID::problemWith(*id);
    if (problem.empty())
        return true;
    std::fprintf(stderr, "Sitewrap: the application %s cannot start: its id (the attribute %s or Contents/TarvoUniqueID) "
                         "cannot name a settings folder: %s\n",
                 bundle.bundlePath().c_str(), KVBundle::uniqueIDAttribute, problem.c_str());
    return false;
}

// The bundle identifier names the defaults and caches folders and is the application id, so it
// must be a valid application id, which also keeps it from walking out of those folders.
bool bundleIdentifierIsUsable(const KVBundle& bundle)
{
    if (g_application_id_is_valid(bundle.bundleIdentifier().c_str()))
        return true;
    std::fprintf(stderr, "Sitewrap: the application %s cannot start: CFBundleIdentifier in its Info.plist is not a valid "
                         "application id\n",
                 bundle.bundlePath().c_str());
    return false;
}

// Docks tie a window to its launcher by X11 WM_CLASS or the Wayland app id, and the desktop entry
// promises the bundle identifier for both. GLib would otherwise name the program after the runtime's
// file, which every site application shares.
void nameProgramAfter(const KVBundle& bundle)
{
    g_set_prgname(bundle.bundleIdentifier().c_str());
}

// A Wayland launcher passes its activation token as XDG_ACTIVATION_TOKEN, but the toolkit only
// reads (and, for a second launch, forwards to the running instance) DESKTOP_STARTUP_ID.
void carryActivationToken()
{
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    if (!token || !*token || !g_getenv("WAYLAND_DISPLAY"))
        return;
    if (!g_getenv("DESKTOP_STARTUP_ID"))
        g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
    // A token is good for one activation; programs this one starts must not reuse it.
    g_unsetenv("XDG_ACTIVATION_TOKEN");
}

// Where pages are painted without a compositor (KVPagePainting) nothing in this program draws
// through OpenGL, yet left alone both the toolkit and the engine load and start the whole OpenGL
// driver as they start: the toolkit's X11 start-up to choose its visuals, the engine's first
// settings object to see whether it could composite. Without a graphics card that was half the way
// to the first page's load. Both are told so in the variables they read for it, unless the user set
// them: WEBKIT_DISABLE_COMPOSITING_MODE for the engine (the same choice the views' settings make,
// known to the engine before it starts, and to its web processes, which inherit it), GDK_GL for the
// toolkit, which reads it once as it starts and so has it only until then. Returns whether GDK_GL
// was set here.
bool leaveUnusedOpenGLAlone()
{
    if (KVWebManager::pagePaintingOfThisMachine() != KVPagePainting::Mode::withoutCompositing)
        return false;
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    if (g_getenv("GDK_GL"))
        return false;
    g_setenv("GDK_GL", "disable", TRUE);
    return true;
}

// A launch while the application runs only passes its request on, so it does that before the
// toolkit starts: no display connection, no toolkit start-up, and the running instance gets the
// request as soon as the program is loaded.
bool handedToRunningInstance(const KVBundle& bundle, int argc, char* argv[])
{
    auto request = KVLaunchHandOver::requestOf(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), g_getenv("DESKTOP_STARTUP_ID"));
    return request && KVLaunchHandOver::handOver(bundle.bundleIdentifier(), *request);
}

} // namespace

int main(int argc, char* argv[])
{
    if (!uniqueIDIsUsable(KVBundle::mainBundle()) || !bundleIdentifierIsUsable(KVBundle::mainBundle()))
        return 2;
    nameProgramAfter(KVBundle::mainBundle());
    carryActivationToken();
    // Before the hand-over starts the bus's thread: the environment is changed while no other thread runs.
    bool toolkitOpenGLSwitchedOff = leaveUnusedOpenGLAlone();
    if (handedToRunningInstance(KVBundle::mainBundle(), argc, argv))
        return 0;
    AppDelegate delegate;
    // Making the application object starts the toolkit.
    auto application = KVApplication::create(KVBundle::mainBundle().bundleIdentifier(), delegate,
                                             [&delegate](KVApplication& app) { delegate.loadMainInterface(app); },
                                             [&delegate] { delegate.startFirstPage(); });
    // The toolkit has read it; the bus's thread, the only other one by now, reads no variables.
    if (toolkitOpenGLSwitchedOff)
        g_unsetenv("GDK_GL");
    delegate.setApplication(application);
    return application->run(argc, argv);
}
