/*
 * Listens to the dock tile's change signal and turns its badge text into a count and a visibility
 * flag, which go out as one D-Bus signal. The last text handled is kept, so a change that leaves
 * the text alone sends nothing.
 */
#include "shell/KVLauncherEntry.h"

#include "logic/page/KVDockBadge.h"
#include "shell/KVDockTile.h"

KVLauncherEntry::KVLauncherEntry(GDBusConnection* connection, const std::string& applicationId, KVDockTile& tile)
    : m_connection(KVGObjectRef<GDBusConnection>::retain(connection))
    , m_appUri(appUri(applicationId))
    , m_tile(tile)
{
    m_tileChanged = m_tile.signalChanged().connect([this] { update(m_tile.badgeLabel()); });
}

KVLauncherEntry::~KVLauncherEntry()
{
    // The slot captures `this`, and the tile lives longer than this object, so the connection has
    // to be cut here.
    m_tileChanged.disconnect();
}

std::string KVLauncherEntry::appUri(const std::string& applicationId)
{
    return "application://" + applicationId + ".desktop";
}

std::string KVLauncherEntry::objectPath(const std::string& appUri)
{
    // Hashing turns the URI, whose colon and dots a D-Bus object path may not contain, into plain
    // decimal digits.
    return "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(appUri.c_str()));
}

void KVLauncherEntry::update(const std::string& badgeText)
{
    // The tile also changes for its picture; the launcher only cares about the count.
    if (badgeText == m_sent || !m_connection)
        return;
    m_sent = badgeText;
    auto count = KVDockBadge::launcherCountFor(badgeText);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.visible));
    KVGError error;
    // The null destination makes this a broadcast, so any launcher that listens receives it.
    if (!g_dbus_connection_emit_signal(m_connection.get(), nullptr, objectPath(m_appUri).c_str(), interfaceName, "Update",
                                       g_variant_new("(sa{sv})", m_appUri.c_str(), &properties), error.out()))
        g_message("the launcher was not told the unread count: %s", error->message);
}
