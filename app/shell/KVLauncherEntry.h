#pragma once

#include "logic/base/KVGObjectRef.h"

#include <gio/gio.h>
#include <sigc++/connection.h>
#include <string>

class KVDockTile;

// Tells the desktop's launcher (KDE Plasma, Dash to Dock, the Ubuntu dock) the unread count of the
// application icon's badge, through the com.canonical.Unity.LauncherEntry "Update" signal on the
// session bus. It follows the icon: every change of the badge text is sent once.
class KVLauncherEntry {
public:
    static constexpr const char* interfaceName = "com.canonical.Unity.LauncherEntry";

    // `connection` is the application's own session-bus connection (so the launcher sees the
    // application as the sender); `applicationId` names its desktop entry, `<id>.desktop`. The
    // tile outlives the entry.
    KVLauncherEntry(GDBusConnection* connection, const std::string& applicationId, KVDockTile& tile);
    ~KVLauncherEntry();
    KVLauncherEntry(const KVLauncherEntry&) = delete;
    KVLauncherEntry& operator=(const KVLauncherEntry&) = delete;

    // "application://<id>.desktop"
    static std::string appUri(const std::string& applicationId);
    // Where the signal comes from: one path per application, as other launcher-entry senders use.
    static std::string objectPath(const std::string& appUri);

private:
    void update(const std::string& badgeText);

    KVGObjectRef<GDBusConnection> m_connection;
    std::string m_appUri;
    KVDockTile& m_tile;
    // Nothing is sent for a badge the launcher already shows; at start it shows none.
    std::string m_sent;
    sigc::connection m_tileChanged;
};
