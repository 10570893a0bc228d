#pragma once

#include "logic/base/KVGObjectRef.h"

#include <functional>
#include <gio/gio.h>
#include <string>
#include <vector>

// The hot key where the window system keeps keys to itself (Wayland): bound through the desktop
// portal's org.freedesktop.portal.GlobalShortcuts interface. A session is created, the one
// shortcut bound in it, and each Activated signal of that session and shortcut runs `activated`.
// The portal answers through Request objects, so every step waits for its Response signal.
class KVGlobalShortcutsPortal {
public:
    static constexpr const char* busName = "org.freedesktop.portal.Desktop";
    static constexpr const char* objectPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* interfaceName = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr const char* shortcutId = "show-window";

    KVGlobalShortcutsPortal(GDBusConnection* connection, std::function<void()> activated);
    ~KVGlobalShortcutsPortal();

    KVGlobalShortcutsPortal(const KVGlobalShortcutsPortal&) = delete;
    KVGlobalShortcutsPortal& operator=(const KVGlobalShortcutsPortal&) = delete;

    // Whether the desktop offers the interface: its "version" property can be read.
    static bool offeredOn(GDBusConnection* connection);

    // Binds `trigger` (the portal's shortcut syntax) in a new session, closing the one before.
    void bind(const std::string& trigger);
    // Closes the session: the key no longer reaches the application.
    void unbind();

    // The session the bound shortcut lives in, once the portal has created it ("" before).
    const std::string& session() const { return m_session; }
    bool bound() const { return m_bound; }

private:
    using Answer = std::function<void(guint32 response, GVariant* results)>;
    // Calls `method` with `parameters`, whose options carry `token`, and hands the Response of
    // the request it opens to `answer`.
    void request(const char* method, GVariant* parameters, const std::string& token, Answer answer);
    void sessionCreated(guint32 response, GVariant* results, const std::string& trigger);
    void shortcutsBound(guint32 response, GVariant* results);
    std::string newToken();

    KVGObjectRef<GDBusConnection> m_connection;
    std::function<void()> m_activated;
    KVGObjectRef<GCancellable> m_cancellable;
    guint m_activatedSubscription = 0;
    std::vector<guint> m_responseSubscriptions;
    std::string m_session;
    bool m_bound = false;
    unsigned m_tokens = 0;
};
