#pragma once

#include "logic/base/KVGObjectRef.h"

#include <cstdint>
#include <gio/gio.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A desktop notification server for tests: owns org.freedesktop.Notifications on the bus at
// `address` and speaks that interface, recording every notification and, when a test asks,
// reporting a click or a button press the way a real server does.
class TestNotificationServer {
public:
    struct Notification {
        uint32_t id = 0;
        std::string appName;
        std::string summary;
        std::string body;
        std::vector<std::string> actions; // key, label, key, label, ...
        std::string desktopEntry;
    };

    explicit TestNotificationServer(const std::string& address)
    {
        KVGError error;
        m_connection.reset(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
        throwOn(error, "cannot reach the test bus");

        KVOwned<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(introspection, error.out()));
        throwOn(error, "bad introspection");
        static const GDBusInterfaceVTable vtable = { methodCalled, nullptr, nullptr, { nullptr } };
        m_registration = g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/Notifications", node->interfaces[0],
                                                           &vtable, this, nullptr, error.out());
        throwOn(error, "cannot export the notification server");

        // Asked synchronously, so the name is ours before the test goes on.
        KVGVariant reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "RequestName",
                                                     g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
                                                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
        throwOn(error, "cannot own org.freedesktop.Notifications");
        guint32 result = 0;
        g_variant_get(reply.get(), "(u)", &result);
        if (result != 1)
            throw std::runtime_error("org.freedesktop.Notifications is taken on the test bus");
    }

    ~TestNotificationServer()
    {
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
    }

    TestNotificationServer(const TestNotificationServer&) = delete;
    TestNotificationServer& operator=(const TestNotificationServer&) = delete;

    const std::vector<Notification>& notifications() const { return m_notifications; }

    // The user clicks the notification ("default") or one of its buttons (its action key).
    void invokeAction(uint32_t id, const std::string& actionKey)
    {
        emit("ActionInvoked", g_variant_new("(us)", id, actionKey.c_str()));
        emit("NotificationClosed", g_variant_new("(uu)", id, 2u /* dismissed by the user */));
    }

private:
    static constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)xml";

    static void throwOn(const KVGError& error, const char* what)
    {
        if (error)
            throw std::runtime_error(std::string(what) + ": " + error->message);
    }

    void emit(const char* signal, GVariant* parameters)
    {
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
    }

    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<TestNotificationServer*>(data);
        std::string name = method;
        if (name == "GetCapabilities") {
            const gchar* capabilities[] = { "actions", "body", nullptr };
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "sitewrap", "1", "1.2"));
        } else if (name == "CloseNotification") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "Notify") {
            const gchar *appName, *icon, *summary, *body;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariantIter* actions = nullptr;
            KVGVariant hints;
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &appName, &replaces, &icon, &summary, &body, &actions, hints.out(), &timeout);
            Notification notification;
            notification.id = replaces ? replaces : ++self->m_lastId;
            notification.appName = appName;
            notification.summary = summary;
            notification.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action))
                notification.actions.push_back(action);
            g_variant_iter_free(actions);
            const gchar* entry = nullptr;
            if (g_variant_lookup(hints.get(), "desktop-entry", "&s", &entry))
                notification.desktopEntry = entry;
            self->m_notifications.push_back(notification);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
        }
    }

    KVGObjectRef<GDBusConnection> m_connection;
    guint m_registration = 0;
    uint32_t m_lastId = 0;
    std::vector<Notification> m_notifications;
};
