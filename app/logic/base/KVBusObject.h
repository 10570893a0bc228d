#pragma once

#include <gio/gio.h>

// One object exported on a D-Bus connection for as long as this lives, answering the calls and
// property reads of the one interface its introspection describes.
class KVBusObject {
public:
    // Without a connection nothing is exported. `what` names the object in the warning logged when
    // it cannot be exported.
    KVBusObject(GDBusConnection* connection, const char* objectPath, const char* introspection,
                GDBusInterfaceMethodCallFunc methodCalled, GDBusInterfaceGetPropertyFunc propertyRead, gpointer target,
                const char* what);
    ~KVBusObject();

    KVBusObject(const KVBusObject&) = delete;
    KVBusObject& operator=(const KVBusObject&) = delete;

    bool exported() const { return m_registration != 0; }

private:
    GDBusConnection* m_connection = nullptr;
    guint m_registration = 0;
};
