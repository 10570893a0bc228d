/*
 * Puts a fake D-Bus service on a test bus. The constructor connects, exports the object and only
 * then asks for the name, throwing at the first step that fails. Calls and property reads then
 * arrive at two static callbacks, which find the instance through the user data pointer and pass
 * the work to the handlers given at construction. GDBus delivers them in the main context that was
 * the thread's default at registration, so that context must run for the service to answer.
 */
#include "TestBusService.h"

#include <stdexcept>

namespace {

void throwOn(const KVGError& error, const std::string& what)
{
    if (error)
        throw std::runtime_error(what + ": " + error->message);
}

} // namespace

TestBusService::TestBusService(const std::string& address, const std::string& name, const std::string& objectPath,
                               const char* introspection, MethodHandler handler, PropertyHandler properties)
    : m_handler(std::move(handler))
    , m_properties(std::move(properties))
    , m_objectPath(objectPath)
{
    KVGError error;
    // Opens a separate connection instead of the process's shared one, so closing it in the
    // destructor disturbs no other user of the bus.
    m_connection.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    throwOn(error, "cannot reach the test bus");

    KVOwned<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(introspection, error.out()));
    throwOn(error, "bad introspection of " + name);
    // Only the first interface in the XML is exported. Its name is copied because the parsed node
    // is released when the constructor ends, and emit needs it later.
    m_interface = node->interfaces[0]->name;
    static const GDBusInterfaceVTable vtable = { methodCalled, propertyRead, nullptr, { nullptr } };
    m_registration = g_dbus_connection_register_object(m_connection.get(), objectPath.c_str(), node->interfaces[0], &vtable, this,
                                                       nullptr, error.out());
    throwOn(error, "cannot export " + name);

    KVGVariant reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                 "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
    // Must come before the reply is unpacked, as a failed call leaves no reply to read.
    throwOn(error, "cannot own " + name);
    guint32 result = 0;
    g_variant_get(reply.get(), "(u)", &result);
    // 1 means this connection became the primary owner. With queueing refused, a name held by
    // another connection gives 3 instead, which ends here as an exception.
    if (result != 1)
        throw std::runtime_error(name + " is taken on the test bus");
}

TestBusService::~TestBusService()
{
    // Unregistering comes first, since the registration holds a raw pointer to this object.
    // Closing the connection then makes the bus release the name.
    g_dbus_connection_unregister_object(m_connection.get(), m_registration);
    g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
}

void TestBusService::emit(const char* signal, GVariant* parameters)
{
    // A null destination broadcasts the signal to every subscriber. A floating parameters variant
    // is consumed by the call.
    g_dbus_connection_emit_signal(m_connection.get(), nullptr, m_objectPath.c_str(), m_interface.c_str(), signal, parameters, nullptr);
    g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
}

void TestBusService::methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer data)
{
    static_cast<TestBusService*>(data)->m_handler(method, parameters, invocation);
}

GVariant* TestBusService::propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
                                       gpointer data)
{
    auto* self = static_cast<TestBusService*>(data);
    GVariant* value = self->m_properties ? self->m_properties(property) : nullptr;
    // GDBus expects either a value or a set error, so a missing handler and an unknown property
    // both end in this error.
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return value;
}
