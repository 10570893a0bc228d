#include "logic/shell/KVLaunchHandOver.h"

#include "logic/base/KVGObjectRef.h"

#include <gio/gio.h>

namespace {

constexpr const char* applicationInterface = "org.gtk.Application";
// The bus's default. The launch waits for the answer so that a request nobody took can still start
// the usual way; a running instance showing a modal dialog still answers, since dialogs run the
// main loop.
constexpr int callTimeoutMilliseconds = -1;

} // namespace

std::optional<KVLaunchHandOver::Request> KVLaunchHandOver::requestOf(const std::vector<std::string>& arguments, const char* startupId)
{
    Request request;
    for (const auto& argument : arguments) {
        if (argument.starts_with("-"))
            return std::nullopt;
        // The same reading of a file name or address as the toolkit's own, relative to the folder
        // this launch was started in, which the running instance does not know.
        auto file = KVGObjectRef<GFile>::adopt(g_file_new_for_commandline_arg(argument.c_str()));
        KVGChars uri(g_file_get_uri(file.get()));
        request.uris.emplace_back(uri.get());
    }
    if (startupId && *startupId && g_utf8_validate(startupId, -1, nullptr))
        request.startupId = startupId;
    return request;
}

std::string KVLaunchHandOver::objectPathFor(const std::string& applicationId)
{
    std::string path = "/" + applicationId;
    for (char& character : path) {
        if (character == '.')
            character = '/';
        else if (character == '-')
            character = '_';
    }
    return path;
}

bool KVLaunchHandOver::handOver(const std::string& applicationId, const Request& request)
{
    KVGError error;
    auto bus = KVGObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus)
        return false;
    KVGVariant owned(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                 "NameHasOwner", g_variant_new("(s)", applicationId.c_str()), G_VARIANT_TYPE("(b)"),
                                                 G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds, nullptr, error.out()));
    gboolean running = FALSE;
    if (owned)
        g_variant_get(owned.get(), "(b)", &running);
    if (!running)
        return false;

    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
    if (request.startupId)
        g_variant_builder_add(&platformData, "{sv}", "desktop-startup-id", g_variant_new_string(request.startupId->c_str()));
    GVariant* parameters = nullptr;
    const char* method = "Activate";
    if (request.uris.empty()) {
        parameters = g_variant_new("(a{sv})", &platformData);
    } else {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
        for (const auto& uri : request.uris)
            g_variant_builder_add(&uris, "s", uri.c_str());
        parameters = g_variant_new("(assa{sv})", &uris, "", &platformData);
        method = "Open";
    }
    // No auto-start: only an instance that already runs may answer.
    KVGVariant reply(g_dbus_connection_call_sync(bus.get(), applicationId.c_str(), objectPathFor(applicationId).c_str(), applicationInterface,
                                                 method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMilliseconds,
                                                 nullptr, error.out()));
    if (!reply) {
        g_message("The running instance did not take this launch's request, starting normally: %s", error->message);
        return false;
    }
    return true;
}
