#pragma once

#include "TestSessionBus.h"
#include "page/TestNotificationServer.h"

#include <gtkmm/application.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

// The application and the desktop's notification server, on the test process's own bus.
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
        : m_address(testProcessBusAddress())
    {
        m_server = std::make_unique<TestNotificationServer>(m_address);

        // Kept to the end of the process: the application is the process's default one.
        auto* application = m_application = new Glib::RefPtr<Gtk::Application>(
            Gtk::Application::create("com.sitewrap.test.PageNotifications" + std::to_string(::getpid())));
        (*application)->signal_activate().connect([this] { ++m_activations; });
        if (!(*application)->register_application())
            throw std::runtime_error("the test application did not register on the session bus");
    }

    std::string m_address;
    Glib::RefPtr<Gtk::Application>* m_application = nullptr;
    std::unique_ptr<TestNotificationServer> m_server;
    int m_activations = 0;
};

