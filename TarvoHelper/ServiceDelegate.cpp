#include "ServiceDelegate.h"

#include "TarvoCallerPolicy.h"
#include "shared/TarvoHelperProtocol.h"

#include <unistd.h>

namespace {

constexpr char busDaemonName[] = "org.freedesktop.DBus";
constexpr char busDaemonPath[] = "/org/freedesktop/DBus";
constexpr guint32 doNotQueue = 4;
constexpr guint32 primaryOwner = 1;
constexpr guint32 alreadyOwner = 4;

} // namespace

ServiceDelegate::ServiceDelegate(KVTarvoKeychainManager& vault)
    : m_crypto(vault)
    , m_loop(Glib::MainLoop::create())
    , m_vtable(sigc::mem_fun(*this, &ServiceDelegate::onMethodCall))
{
}

ServiceDelegate::~ServiceDelegate()
{
    m_idleTimer.disconnect();
    m_closedHandler.disconnect();
    if (m_connection && m_registration)
        m_connection->unregister_object(m_registration);
}

int ServiceDelegate::run()
{
    try {
        m_connection = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
        // Leaving is ours to do, through the main loop, rather than a signal raised inside GIO.
        m_connection->set_exit_on_close(false);
        m_closedHandler = m_connection->signal_closed().connect([this](bool, const Glib::Error&) { m_loop->quit(); });
        auto introspection = Gio::DBus::NodeInfo::create_for_xml(TarvoHelperProtocol::introspectionXml);
        m_registration = m_connection->register_object(TarvoHelperProtocol::objectPath,
                                                       introspection->lookup_interface(TarvoHelperProtocol::interfaceName), m_vtable);
    } catch (const Glib::Error& error) {
        g_warning("error: %s", error.what().c_str());
        return 1;
    }
    if (!requestBusName())
        return 1;

    restartIdleTimer();
    m_loop->run();

    releaseBusName();
    // Requests the bus routed to us before it took the name back are already queued on this
    // context; answer them rather than leave their senders without a reply.
    auto context = Glib::MainContext::get_default();
    while (context->pending())
        context->iteration(false);
    try {
        m_connection->flush_sync();
    } catch (const Glib::Error&) {
        // The bus is gone; there is nobody left to answer.
    }
    return 0;
}

bool ServiceDelegate::requestBusName()
{
    try {
        auto reply = m_connection->call_sync(busDaemonPath, busDaemonName, "RequestName",
                                             Glib::VariantContainerBase::create_tuple({
                                                 Glib::Variant<Glib::ustring>::create(TarvoHelperProtocol::busName),
                                                 Glib::Variant<guint32>::create(doNotQueue),
                                             }),
                                             busDaemonName, -1, Gio::DBus::CALL_FLAGS_NONE, Glib::VariantType("(u)"));
        Glib::Variant<guint32> result;
        reply.get_child(result, 0);
        if (result.get() == primaryOwner || result.get() == alreadyOwner)
            return true;
        g_message("%s is served by another process", TarvoHelperProtocol::busName);
    } catch (const Glib::Error& error) {
        g_warning("error: %s", error.what().c_str());
    }
    return false;
}

void ServiceDelegate::releaseBusName()
{
    // Synchronous on purpose: once the bus has answered, every request it sent us is in our queue,
    // and every later one starts a new copy of the service.
    try {
        m_connection->call_sync(busDaemonPath, busDaemonName, "ReleaseName",
                                Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create(TarvoHelperProtocol::busName)),
                                busDaemonName, -1, Gio::DBus::CALL_FLAGS_NONE, Glib::VariantType("(u)"));
    } catch (const Glib::Error&) {
        // The bus is gone, and the name with it.
    }
}

std::optional<uint32_t> ServiceDelegate::callerUid(const Glib::ustring& sender)
{
    if (sender.empty())
        return std::nullopt;
    if (auto known = m_callerUids.find(sender.raw()); known != m_callerUids.end())
        return known->second;
    try {
        auto reply = m_connection->call_sync(busDaemonPath, busDaemonName, "GetConnectionUnixUser",
                                             Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create(sender)),
                                             busDaemonName, -1, Gio::DBus::CALL_FLAGS_NONE, Glib::VariantType("(u)"));
        Glib::Variant<guint32> uid;
        reply.get_child(uid, 0);
        m_callerUids.emplace(sender.raw(), uid.get());
        return uid.get();
    } catch (const Glib::Error& error) {
        g_warning("error: %s", error.what().c_str());
        return std::nullopt;
    }
}

bool ServiceDelegate::listenerShouldAcceptNewConnection(const Glib::ustring& sender)
{
    return TarvoCallerPolicy::shouldAcceptCaller(callerUid(sender), static_cast<uint32_t>(::getuid()));
}

void ServiceDelegate::onMethodCall(const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring& sender,
                                   const Glib::ustring&, const Glib::ustring&, const Glib::ustring& methodName,
                                   const Glib::VariantContainerBase& parameters, const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation)
{
    try {
        if (listenerShouldAcceptNewConnection(sender)) {
            m_crypto.handleMethodCall(methodName, parameters, invocation);
        } else {
            g_warning("refused %s from %s: it runs as another user", methodName.c_str(), sender.c_str());
            invocation->return_dbus_error("org.freedesktop.DBus.Error.AccessDenied",
                                          "The credential service serves only its own user");
        }
    } catch (...) {
        // What a failure says could quote an argument, a password among them; only the request's
        // name goes to the log.
        g_warning("error: %s could not be handled", methodName.c_str());
        invocation->return_dbus_error("org.freedesktop.DBus.Error.Failed", "The request could not be handled");
    }
    restartIdleTimer();
}

void ServiceDelegate::restartIdleTimer()
{
    m_idleTimer.disconnect();
    m_idleTimer = Glib::signal_timeout().connect(
        [this] {
            m_loop->quit();
            return false;
        },
        static_cast<unsigned>(std::chrono::milliseconds(idleTimeout).count()));
}
