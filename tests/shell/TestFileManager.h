#pragma once

#include "logic/base/KVGObjectRef.h"

#include <gio/gio.h>
#include <stdexcept>
#include <string>
#include <vector>

// A file manager for tests: owns org.freedesktop.FileManager1 on the bus at `address` and speaks
// that interface, recording what it was asked to show. Gone, it leaves the name free again.
class TestFileManager {
public:
    struct Call {
        std::string method;
        std::vector<std::string> uris;
        std::string startupId;
    };

    explicit TestFileManager(const std::string& address)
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
        m_registration = g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/FileManager1", node->interfaces[0],
                                                           &vtable, this, nullptr, error.out());
        throwOn(error, "cannot export the file manager");
        KVGVariant reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "RequestName",
                                                     g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */),
                                                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
        throwOn(error, "cannot own org.freedesktop.FileManager1");
        guint32 result = 0;
        g_variant_get(reply.get(), "(u)", &result);
        if (result != 1)
            throw std::runtime_error("org.freedesktop.FileManager1 is taken on the test bus");
    }

    ~TestFileManager()
    {
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
    }

    TestFileManager(const TestFileManager&) = delete;
    TestFileManager& operator=(const TestFileManager&) = delete;

    const std::vector<Call>& calls() const { return m_calls; }

private:
    static constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)xml";

    static void throwOn(const KVGError& error, const char* what)
    {
        if (error)
            throw std::runtime_error(std::string(what) + ": " + error->message);
    }

    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<TestFileManager*>(data);
        Call call;
        call.method = method;
        GVariantIter* uris = nullptr;
        const gchar* startupId = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startupId);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri))
            call.uris.push_back(uri);
        g_variant_iter_free(uris);
        call.startupId = startupId;
        self->m_calls.push_back(call);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    KVGObjectRef<GDBusConnection> m_connection;
    guint m_registration = 0;
    std::vector<Call> m_calls;
};
