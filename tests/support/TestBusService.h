#pragma once

#include "logic/base/KVGObjectRef.h"

#include <functional>
#include <gio/gio.h>
#include <string>

// The part every desktop-service double shares: a connection of its own to the bus at `address`,
// one object exported at `objectPath` with the interface `introspection` describes, and `name`
// owned before the constructor returns, so the program under test finds the service at once.
// Gone, it leaves the name free again. Throws when any of that fails.
class TestBusService {
public:
    // Answers every method call; it must return a value or an error on `invocation`.
    using MethodHandler = std::function<void(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)>;

    // Answers a read of one of the interface's properties with a new value (none for an unknown one).
    using PropertyHandler = std::function<GVariant*(const std::string& property)>;

    TestBusService(const std::string& address, const std::string& name, const std::string& objectPath, const char* introspection,
                   MethodHandler handler, PropertyHandler properties = nullptr);
    ~TestBusService();
    TestBusService(const TestBusService&) = delete;
    TestBusService& operator=(const TestBusService&) = delete;

    // Sends a signal of the exported interface from the exported object, and waits until it left.
    void emit(const char* signal, GVariant* parameters);
    // The service's own connection, from which a test may call the program under test as the
    // desktop would.
    GDBusConnection* connection() const { return m_connection.get(); }

private:
    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
                                  gpointer data);

    MethodHandler m_handler;
    PropertyHandler m_properties;
    std::string m_objectPath;
    std::string m_interface;
    KVGObjectRef<GDBusConnection> m_connection;
    guint m_registration = 0;
};
