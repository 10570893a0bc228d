#pragma once

#include "TarvoHelperCrypto.h"

#include <chrono>
#include <cstdint>
#include <giomm.h>
#include <map>
#include <optional>
#include <string>

// The service's entry: takes the bus name, exports TarvoHelperCrypto to callers of this user only,
// and leaves after a minute without requests; the bus starts a fresh copy for the next one.
class ServiceDelegate {
public:
    static constexpr std::chrono::seconds idleTimeout { 60 };

    explicit ServiceDelegate(KVTarvoKeychainManager& vault);
    ~ServiceDelegate();

    ServiceDelegate(const ServiceDelegate&) = delete;
    ServiceDelegate& operator=(const ServiceDelegate&) = delete;

    // Serves until idle or until the bus goes away; the process's exit status.
    int run();

private:
    bool requestBusName();
    void releaseBusName();
    bool listenerShouldAcceptNewConnection(const Glib::ustring& sender);
    std::optional<uint32_t> callerUid(const Glib::ustring& sender);
    void onMethodCall(const Glib::RefPtr<Gio::DBus::Connection>& connection, const Glib::ustring& sender,
                      const Glib::ustring& objectPath, const Glib::ustring& interfaceName, const Glib::ustring& methodName,
                      const Glib::VariantContainerBase& parameters, const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation);
    void restartIdleTimer();

    TarvoHelperCrypto m_crypto;
    Glib::RefPtr<Glib::MainLoop> m_loop;
    Glib::RefPtr<Gio::DBus::Connection> m_connection;
    // The connection keeps a pointer to the table, so it lives as long as the registration.
    Gio::DBus::InterfaceVTable m_vtable;
    guint m_registration = 0;
    sigc::connection m_idleTimer;
    sigc::connection m_closedHandler;
    // Unique names are never reused on a bus, so a caller's user, once asked, stays valid.
    std::map<std::string, uint32_t> m_callerUids;
};
