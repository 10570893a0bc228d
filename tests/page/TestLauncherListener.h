/*
 * Joins a message bus as a client of its own and keeps each well-formed launcher signal in arrival
 * order, so a test can check what a dock would have been told. The constructor connects,
 * subscribes and then makes one blocking call. After that GDBus hands signals to a static
 * callback, which finds its object through the user data pointer and appends to the list that the
 * waiting method polls.
 */
#pragma once

#include "TestWait.h"
#include "logic/base/KVGObjectRef.h"

#include <chrono>
#include <cstdint>
#include <gio/gio.h>
#include <stdexcept>
#include <string>
#include <vector>

// A desktop launcher for tests: hears every com.canonical.Unity.LauncherEntry "Update" signal on
// the bus at `address`, as KDE Plasma or Dash to Dock listen for them. Signals arrive while the
// test's main context runs.
class TestLauncherListener {
public:
    struct Update {
        std::string objectPath;
        std::string appUri;
        int64_t count = -1;
        bool visible = false;
    };

    explicit TestLauncherListener(const std::string& address)
        : m_connection(KVGObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
              address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, nullptr)))
    {
        if (!m_connection)
            throw std::runtime_error("the launcher double could not reach the bus");
        // `this` goes along as plain user data, so the object has to stay at one address until the
        // destructor unsubscribes. The null sender and object path let signals from any
        // application through.
        m_subscription = g_dbus_connection_signal_subscribe(m_connection.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, received, this, nullptr);
        // The match rule is in place once a later call on the same connection has been answered.
        KVGVariant reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                     "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }
    ~TestLauncherListener() { g_dbus_connection_signal_unsubscribe(m_connection.get(), m_subscription); }

    const std::vector<Update>& updates() const { return m_updates; }

    // Compares the newest update alone: after counts 3 and 5 have arrived, waiting for 3 fails
    // once the 20 seconds are over.
    bool waitForCount(int64_t count, bool visible = true)
    {
        return testWaitUntilIterating([&] { return !m_updates.empty() && m_updates.back().count == count && m_updates.back().visible == visible; },
                                      std::chrono::seconds(20));
    }

private:
    static void received(GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*, const gchar*, GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<TestLauncherListener*>(data);
        // The unpacking below needs exactly this signature, so a signal of another shape is
        // dropped here and leaves no entry.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")))
            return;
        Update update;
        update.objectPath = objectPath;
        const gchar* uri = nullptr;
        KVGVariant properties;
        // `&s` lends a pointer into `parameters`, which is why the text is copied into the update.
        g_variant_get(parameters, "(&s@a{sv})", &uri, properties.out());
        update.appUri = uri;
        // A lookup leaves its variable alone when the key is missing or has another type, so such
        // an update is recorded with -1 and false.
        gint64 count = -1;
        gboolean visible = FALSE;
        g_variant_lookup(properties.get(), "count", "x", &count);
        g_variant_lookup(properties.get(), "count-visible", "b", &visible);
        update.count = count;
        update.visible = visible;
        self->m_updates.push_back(update);
    }

    KVGObjectRef<GDBusConnection> m_connection;
    guint m_subscription = 0;
    std::vector<Update> m_updates;
};
