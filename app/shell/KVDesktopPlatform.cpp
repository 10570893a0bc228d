/*
 * Connects the settings store and the downloads to the desktop. The settings receive three
 * functions that they can call later, among them one that creates the hot key on first use.
 * Showing a file is tried first as a call over the session bus; if there is no bus or the call
 * fails, the containing folder is opened instead. The request travels through the asynchronous
 * call as a heap object that its final handler frees.
 */
#include "shell/KVDesktopPlatform.h"

#include "engine/browsing/KVWebManager.h"
#include "shell/KVGlobalShortcut.h"

#include "logic/base/KVGObjectRef.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <memory>
#include <pango/pangocairo.h>

namespace {

// Compares names without regard to ASCII case, so "dejavu sans" finds "DejaVu Sans".
bool fontFamilyExists(const std::string& family)
{
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    // Only the array is ours to free; the families in it belong to the font map.
    KVGArray<PangoFontFamily*> owner(families);
    for (int index = 0; index < count; ++index)
        if (g_ascii_strcasecmp(pango_font_family_get_name(families[index]), family.c_str()) == 0)
            return true;
    return false;
}

} // namespace

KVSettingsManager::Platform KVDesktopPlatform::settingsPlatform(KVUserDefaults& defaults)
{
    // The last function keeps a reference to the defaults, so they must live as long as the
    // settings may call it.
    return {
        .fontFamilyExists = fontFamilyExists,
        .applyCookiePolicy = [](KVSettingsManager::CookiePolicy policy) { KVWebManager::sharedManager().setCookiesAllow(policy); },
        .registerShortCut =
            [&defaults] {
                // Lives until the process ends; unbinding from a display that is closing gains nothing.
                static KVGlobalShortcut* shortcut = new KVGlobalShortcut(defaults);
                // The object is made once, but the registration runs on every call, so a changed
                // key can be registered again.
                shortcut->registerShortCut();
            },
    };
}

namespace {

// What the reply handler needs after revealFile has returned: the path for the fallback and the
// caller's callback.
struct RevealRequest {
    std::string path;
    std::function<void(KVDesktopPlatform::Reveal)> done;

    void finish(KVDesktopPlatform::Reveal result) const
    {
        if (done)
            done(result);
    }
};

// The folder in whatever the desktop opens folders with; no file is selected there, but the user
// sees where it went.
KVDesktopPlatform::Reveal openContainingFolder(const std::string& path)
{
    auto file = KVGObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    auto folder = KVGObjectRef<GFile>::adopt(g_file_get_parent(file.get()));
    // Only a path without a parent, such as "/", ends here; for "/home/a/x.pdf" the folder is
    // "/home/a".
    if (!folder)
        return KVDesktopPlatform::Reveal::failed;
    KVGChars uri(g_file_get_uri(folder.get()));
    KVGObjectRef<GAppLaunchContext> context;
    // Without a display the context stays null, which GIO accepts.
    if (GdkDisplay* display = gdk_display_get_default())
        context = KVGObjectRef<GAppLaunchContext>::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    KVGError error;
    if (!g_app_info_launch_default_for_uri(uri.get(), context.get(), error.out())) {
        // The path is the user's own file name: it stays out of the log.
        g_message("the downloads folder could not be opened: %s", error->message);
        return KVDesktopPlatform::Reveal::failed;
    }
    return KVDesktopPlatform::Reveal::openedFolder;
}

} // namespace

// The callback may run before this method returns, when there is no session bus, or later from the
// main loop, when the bus call has ended. Callers must cope with both.
void KVDesktopPlatform::revealFile(const std::string& path, std::function<void(Reveal)> done)
{
    // A raw pointer, because it passes through the C callback's user data. Each of the two ways
    // out wraps it in a unique pointer again, so it is freed once.
    auto* request = new RevealRequest { path, std::move(done) };
    KVGError error;
    auto bus = KVGObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        std::unique_ptr<RevealRequest> owner(request);
        owner->finish(openContainingFolder(owner->path));
        return;
    }
    auto file = KVGObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    KVGChars uri(g_file_get_uri(file.get()));
    // The "^as" format reads strings up to a null pointer, so the list needs its terminator.
    const gchar* uris[] = { uri.get(), nullptr };
    // The call does not block; the -1 selects the default timeout. With no flags set, the bus may
    // start a file manager that is not yet running.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
            KVGError error;
            KVGVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            // A null reply stands for every kind of failure, including a missing service and a
            // timeout, and all of them lead to the folder.
            if (reply) {
                request->finish(Reveal::shownInFileManager);
                return;
            }
            g_debug("no file manager showed the download (%s); opening its folder", error->message);
            request->finish(openContainingFolder(request->path));
        },
        request);
}
