/*
 * Ties a D-Bus registration to the object's lifetime through the registration id, which stays 0
 * when there is no connection, the introspection does not parse or the registration is refused;
 * the destructor then has nothing to undo.
 */
#include "logic/base/KVBusObject.h"

#include "logic/base/KVGObjectRef.h"

KVBusObject::KVBusObject(GDBusConnection* connection, const char* objectPath, const char* introspection,
                         GDBusInterfaceMethodCallFunc methodCalled, GDBusInterfaceGetPropertyFunc propertyRead, gpointer target,
                         const char* what)
    : m_connection(connection)
{
    if (!connection)
        return;
    KVGError error;
    KVOwned<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(introspection, error.out()));
    // The connection keeps a copy of the table.
    const GDBusInterfaceVTable vtable = { methodCalled, propertyRead, nullptr, { nullptr } };
    if (node)
        m_registration = g_dbus_connection_register_object(connection, objectPath, node->interfaces[0], &vtable, target, nullptr, error.out());
    // One handle serves both calls: a failed parse skips the registration, so its error is still
    // here to be logged.
    if (error)
        g_warning("%s is not on the bus: %s", what, error->message);
}

KVBusObject::~KVBusObject()
{
    if (m_registration)
        g_dbus_connection_unregister_object(m_connection, m_registration);
}
