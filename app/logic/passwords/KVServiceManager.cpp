/*
 * Talks to the credential service over D-Bus without blocking on replies. Each request method
 * names a remote method, its arguments and its reply type, and passes them to send(), which makes
 * the call and later hands the unpacked reply or a failure to the caller on the main loop. The
 * connection is opened in the constructor and also carries an object the service can call back. It
 * is either the process's shared session connection or a private one to a given address, and only
 * the private one is closed here.
 */
#include "logic/passwords/KVServiceManager.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/passwords/KVServiceFile.h"
#include "shared/TarvoHelperProtocol.h"
#include "shared/TarvoInterfaceProtocol.h"

namespace {

std::vector<KVCredentials> credentialsFrom(const Glib::VariantContainerBase& reply)
{
    // The reply is a tuple whose first child is the array of (user name, password, URL) records.
    Glib::VariantBase array;
    reply.get_child(array, 0);
    std::vector<KVCredentials> records;
    records.reserve(g_variant_n_children(array.gobj()));
    GVariantIter iterator;
    g_variant_iter_init(&iterator, array.gobj());
    const gchar* username = nullptr;
    const gchar* password = nullptr;
    const gchar* url = nullptr;
    // "&s" lends pointers into the array's own data, so nothing is freed here, and the strings are
    // valid only while `array` lives.
    while (g_variant_iter_next(&iterator, "(&s&s&s)", &username, &password, &url))
        records.emplace_back(username, password, url);
    return records;
}

bool flagFrom(const Glib::VariantContainerBase& reply)
{
    // The reply type passed with the call is checked by GIO before this runs, so the first child
    // is a boolean.
    Glib::Variant<bool> flag;
    reply.get_child(flag, 0);
    return flag.get();
}

// Tells a caller that holds something back until the answer that none is coming.
void reportFailure(const KVServiceManager::Failure& onFailure)
{
    // A caller with nothing to undo may pass an empty function; calling that would throw.
    if (onFailure)
        onFailure();
}

// The interruption and invalidation of the connection, told apart by what the bus reports.
void logFailure(const Glib::Error& error)
{
    // Null when the error arose on this side and did not come from the bus.
    KVGChars remoteName(g_dbus_error_get_remote_error(error.gobj()));
    // The bus sends NoReply when the service took the request but went away or ran out of time
    // before answering.
    if (remoteName && std::string(remoteName.get()) == "org.freedesktop.DBus.Error.NoReply")
        g_warning("%s", KVServiceManager::interruptedMessage);
    else if (error.domain() == G_IO_ERROR && error.code() == G_IO_ERROR_INVALID_ARGUMENT)
        g_warning("error: %s", error.what().c_str());
    else
        g_warning("%s", KVServiceManager::invalidatedMessage);
}

} // namespace

KVServiceManager& KVServiceManager::sharedManager()
{
    // The instance is never deleted, so its destructor does not run at exit and references to it
    // stay valid during static destruction.
    static auto* manager = new KVServiceManager();
    return *manager;
}

KVServiceManager::KVServiceManager(std::optional<std::string> busAddress)
    : m_busAddress(std::move(busAddress))
    , m_vtable(sigc::mem_fun(*this, &KVServiceManager::onNotificationActionCall))
{
    // The call table is bound to this instance and must be ready by now, since connect() registers
    // the object with it. The destructor ends that registration.
    connect();
}

KVServiceManager::~KVServiceManager()
{
    disconnect();
}

void KVServiceManager::connect()
{
    // A second call changes nothing while a connection is held.
    if (m_connectionToService)
        return;
    try {
        if (m_busAddress) {
            // A connection made by address needs both flags: one to authenticate as a client, the
            // other to greet the bus and receive a unique name, without which the bus routes no
            // calls.
            m_connectionToService = Gio::DBus::Connection::create_for_address_sync(
                *m_busAddress, Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            m_ownsConnection = true;
        } else {
            // GIO shares this connection with other users in the process, so m_ownsConnection
            // stays false and disconnect() does not close it.
            m_connectionToService = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
        }
    } catch (const Glib::Error&) {
        // The member stays empty, so each request fails at once, and a later connect() can try
        // again.
        g_warning("%s", invalidatedMessage);
        return;
    }
    m_closedHandler = m_connectionToService->signal_closed().connect([](bool, const Glib::Error&) {
        g_warning("%s", invalidatedMessage);
    });
    try {
        // The interface description tells GIO which methods the object has and what arguments they
        // take, so calls that do not fit it are turned away before they reach the handler.
        auto introspection = Gio::DBus::NodeInfo::create_for_xml(TarvoInterfaceProtocol::introspectionXml);
        m_registration = m_connectionToService->register_object(
            TarvoHelperProtocol::objectPath, introspection->lookup_interface(TarvoInterfaceProtocol::interfaceName), m_vtable);
    } catch (const Glib::Error& error) {
        // Requests still work without it; the service never calls back.
        g_warning("error: %s", error.what().c_str());
    }
}

void KVServiceManager::disconnect()
{
    if (!m_connectionToService)
        return;
    // The handler goes first, so closing the connection on purpose logs no invalidation.
    m_closedHandler.disconnect();
    // Zero means the registration failed or was never made. On the shared connection this step
    // matters most: it lives on and would otherwise keep calling into a destroyed object.
    if (m_registration)
        m_connectionToService->unregister_object(m_registration);
    m_registration = 0;
    if (m_ownsConnection) {
        // Replies still pending hold the connection; closing it fails them, so no callback runs late.
        m_connectionToService->close();
    }
    m_connectionToService.reset();
    m_ownsConnection = false;
}

void KVServiceManager::send(const char* method, const std::vector<std::string>& arguments, const char* replyType,
                            std::function<void(const Glib::VariantContainerBase&)> onReply, Failure onFailure)
{
    // The failure is reported before send() returns, so a caller must be ready for its callback to
    // run during the request itself.
    if (!m_connectionToService) {
        g_warning("%s", invalidatedMessage);
        reportFailure(onFailure);
        return;
    }
    std::vector<Glib::VariantBase> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments) {
        // D-Bus carries only UTF-8 text without NUL; anything else is refused here, as the
        // connection refuses an argument of the wrong type.
        if (!g_utf8_validate_len(argument.data(), argument.size(), nullptr)) {
            // The log names the method and leaves out the argument, which may be a password.
            g_warning("error: an argument of %s is not UTF-8 text; the request is not sent", method);
            reportFailure(onFailure);
            return;
        }
        values.push_back(Glib::Variant<Glib::ustring>::create(argument));
    }
    // D-Bus parameters are always a tuple, so a request without arguments, such as the one for all
    // credentials, sends the empty tuple "()".
    Glib::VariantContainerBase parameters = values.empty()
        ? Glib::VariantContainerBase(g_variant_new_tuple(nullptr, 0), false)
        : Glib::VariantContainerBase::create_tuple(values);

    // The copy captured below keeps the connection alive until the answer, even if disconnect()
    // drops the member meanwhile. The lambda does not capture this manager, so it may be gone by
    // then.
    auto connection = m_connectionToService;
    // The timeout of -1 selects GIO's default, after which the call ends as a failure. Giving the
    // reply type lets GIO reject any other shape, so the unpacking code need not check it.
    connection->call(
        TarvoHelperProtocol::objectPath, TarvoHelperProtocol::interfaceName, method, parameters,
        [connection, onReply = std::move(onReply), onFailure = std::move(onFailure)](Glib::RefPtr<Gio::AsyncResult>& result) {
            Glib::VariantContainerBase reply;
            try {
                // This throws for an error from the service, a timeout, a closed connection or a
                // reply of the wrong type; all of them end in onFailure and none reaches onReply.
                reply = connection->call_finish(result);
            } catch (const Glib::Error& error) {
                logFailure(error);
                reportFailure(onFailure);
                return;
            }
            // The caller's callback runs on the GLib main loop; nothing it throws may unwind into it.
            try {
                // An exception from here is only logged; onFailure is not called after it, so a
                // caller gets one of the two callbacks, not both.
                onReply(reply);
            } catch (const std::exception& error) {
                g_warning("error: %s", error.what());
            } catch (const Glib::Exception& error) {
                g_warning("error: %s", error.what().c_str());
            }
        },
        TarvoHelperProtocol::busName, -1, Gio::DBus::CALL_FLAGS_NONE, Glib::VariantType(replyType));
}

void KVServiceManager::credentialsSavedForWithReply(const std::string& url, CredentialsReply reply, Failure onFailure)
{
    // The wrapper unpacks the reply, so send() needs to know nothing of record types.
    send(TarvoHelperProtocol::credentialsSavedFor, { url }, TarvoHelperProtocol::credentialsReplyType,
         [reply = std::move(reply)](const Glib::VariantContainerBase& value) { reply(credentialsFrom(value)); }, std::move(onFailure));
}

void KVServiceManager::passwordForSavedForWithReply(const std::string& username, const std::string& url, PasswordReply reply, Failure onFailure)
{
    send(TarvoHelperProtocol::passwordFor, { username, url }, TarvoHelperProtocol::passwordReplyType,
         [reply = std::move(reply)](const Glib::VariantContainerBase& value) {
             // The reply is a pair: whether a password was found, then the password.
             Glib::Variant<bool> found;
             value.get_child(found, 0);
             if (!found.get()) {
                 // No value means no such account, which the caller can tell apart from a saved
                 // password that is empty.
                 reply(std::nullopt);
                 return;
             }
             Glib::VariantBase password;
             value.get_child(password, 1);
             gsize length = 0;
             const gchar* text = g_variant_get_string(password.gobj(), &length);
             // The text belongs to the reply, so it is copied before the reply goes away.
             reply(std::string(text, length));
         }, std::move(onFailure));
}

void KVServiceManager::updateCredentialsForUsernameSavedForWithReply(const std::string& password, const std::string& username, const std::string& url, FlagReply reply, Failure onFailure)
{
    // The order is password, user name, URL, here and in saveCredentials. All three are strings,
    // so a swap would pass every type check and store the values in the wrong places.
    send(TarvoHelperProtocol::updateCredentials, { password, username, url }, TarvoHelperProtocol::flagReplyType,
         [reply = std::move(reply)](const Glib::VariantContainerBase& value) { reply(flagFrom(value)); }, std::move(onFailure));
}

void KVServiceManager::saveCredentialsUsernameForURLWithReply(const std::string& password, const std::string& username, const std::string& url, FlagReply reply, Failure onFailure)
{
    send(TarvoHelperProtocol::saveCredentials, { password, username, url }, TarvoHelperProtocol::flagReplyType,
         [reply = std::move(reply)](const Glib::VariantContainerBase& value) { reply(flagFrom(value)); }, std::move(onFailure));
}

void KVServiceManager::allSavedCredentialsWithReply(CredentialsReply reply, Failure onFailure)
{
    // An empty argument list makes send() pass the empty tuple.
    send(TarvoHelperProtocol::allSavedCredentials, {}, TarvoHelperProtocol::credentialsReplyType,
         [reply = std::move(reply)](const Glib::VariantContainerBase& value) { reply(credentialsFrom(value)); }, std::move(onFailure));
}

void KVServiceManager::deleteCredentialsForURLWithReply(const std::string& username, const std::string& url, FlagReply reply, Failure onFailure)
{
    // No password is needed: the account is named by its user name and URL alone.
    send(TarvoHelperProtocol::deleteCredentials, { username, url }, TarvoHelperProtocol::flagReplyType,
         [reply = std::move(reply)](const Glib::VariantContainerBase& value) { reply(flagFrom(value)); }, std::move(onFailure));
}

void KVServiceManager::notificationActionIdentifier(const std::string&, const std::string&)
{
}

void KVServiceManager::onNotificationActionCall(const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&,
                                                const Glib::ustring&, const Glib::ustring&, const Glib::ustring&,
                                                const Glib::VariantContainerBase& parameters, const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation)
{
    // The two children are strings in this order, action first; the signature cannot reveal a
    // swap.
    Glib::Variant<Glib::ustring> action;
    Glib::Variant<Glib::ustring> identifier;
    parameters.get_child(action, 0);
    parameters.get_child(identifier, 1);
    notificationActionIdentifier(action.get().raw(), identifier.get().raw());
    // Even without a result the call must be answered, or the service would wait until its own
    // timeout.
    invocation->return_value(Glib::VariantContainerBase(g_variant_new_tuple(nullptr, 0), false));
}

bool KVServiceManager::ensureServiceFile(const std::string& helperPath)
{
    auto ensured = KVServiceFile::ensureServiceFile(helperPath);
    if (ensured)
        return true;
    // The reason goes to the log; the caller learns only that no startable service file is in
    // place.
    g_warning("error:%s", ensured.error().description.c_str());
    return false;
}
