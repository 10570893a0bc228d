#pragma once

#include "TestSessionBus.h"
#include "logic/base/KVGObjectRef.h"
#include "page/TestNotificationServer.h"

#include <cstdlib>
#include <gtkmm/application.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

// The application and the desktop's notification server, on a bus of their own when this process
// has not reached a session bus yet. GLib keeps the first session bus it reaches for the whole
// process, so when earlier tests of a combined run got there first, the server joins that bus.
class NotificationDesktop {
public:
    static NotificationDesktop& shared()
    {
        static NotificationDesktop desktop;
        return desktop;
    }

    TestNotificationServer& server() { return *m_server; }
    int activations() const { return m_activations; }
    // The registered application of the process, which windows may join.
    Gtk::Application& application() { return *m_application->operator->(); }
    // The bus the server and the application are on, for other desktop doubles to join.
    const std::string& address() const { return m_address; }

private:
    NotificationDesktop()
        : m_bus(std::map<std::string, std::string> {})
    {
        const char* runnerBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::string runnerAddress = runnerBus ? runnerBus : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().c_str(), 1);
        m_address = busIdAt(m_bus.address()) == processBusId() ? m_bus.address() : runnerAddress;
        m_server = std::make_unique<TestNotificationServer>(m_address);

        // Kept to the end of the process: the application is the process's default one.
        auto* application = m_application = new Glib::RefPtr<Gtk::Application>(
            Gtk::Application::create("com.sitewrap.test.PageNotifications" + std::to_string(::getpid())));
        (*application)->signal_activate().connect([this] { ++m_activations; });
        if (!(*application)->register_application())
            throw std::runtime_error("the test application did not register on the session bus");
    }

    static std::string busId(GDBusConnection* connection)
    {
        KVGVariant reply(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        if (!reply)
            return {};
        const gchar* id = nullptr;
        g_variant_get(reply.get(), "(&s)", &id);
        return id;
    }

    static std::string busIdAt(const std::string& address)
    {
        auto connection = KVGObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        return connection ? busId(connection.get()) : std::string();
    }

    // The bus GLib hands the application: the one just set up, unless the process had one already.
    static std::string processBusId()
    {
        auto connection = KVGObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        return connection ? busId(connection.get()) : std::string();
    }

    TestSessionBus m_bus; // first, so the daemon goes last
    std::string m_address;
    Glib::RefPtr<Gtk::Application>* m_application = nullptr;
    std::unique_ptr<TestNotificationServer> m_server;
    int m_activations = 0;
};

