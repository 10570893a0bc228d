#pragma once

#include "shared/KVCredentials.h"

#include <functional>
#include <giomm.h>
#include <optional>
#include <string>
#include <vector>

// The application's one connection to the credential service TarvoHelper. It forwards the six
// requests unchanged and hands each reply to the caller's callback on the main context of the
// thread that sent the request. When the service cannot be reached the callback is never called and
// the only trace is a line in the log (and the optional failure callback), so callers do everything
// that depends on a reply inside the callback and never wait for one.
class KVServiceManager {
public:
    using CredentialsReply = std::function<void(std::vector<KVCredentials>)>;
    using PasswordReply = std::function<void(std::optional<std::string>)>;
    using FlagReply = std::function<void(bool)>;
    // Called instead of the reply when the request could not be sent or got no answer, for
    // callers that hold something back until the answer comes.
    using Failure = std::function<void()>;

    // On the session bus; created, and connected, on first use, and never destroyed.
    static KVServiceManager& sharedManager();

    // Connects to the bus at `busAddress`, or to the session bus when none is given.
    explicit KVServiceManager(std::optional<std::string> busAddress = std::nullopt);
    ~KVServiceManager();

    KVServiceManager(const KVServiceManager&) = delete;
    KVServiceManager& operator=(const KVServiceManager&) = delete;

    void connect();
    void disconnect();

    void credentialsSavedForWithReply(const std::string& url, CredentialsReply reply, Failure onFailure = {});
    void passwordForSavedForWithReply(const std::string& username, const std::string& url, PasswordReply reply, Failure onFailure = {});
    void updateCredentialsForUsernameSavedForWithReply(const std::string& password, const std::string& username, const std::string& url, FlagReply reply, Failure onFailure = {});
    void saveCredentialsUsernameForURLWithReply(const std::string& password, const std::string& username, const std::string& url, FlagReply reply, Failure onFailure = {});
    void allSavedCredentialsWithReply(CredentialsReply reply, Failure onFailure = {});
    void deleteCredentialsForURLWithReply(const std::string& username, const std::string& url, FlagReply reply, Failure onFailure = {});

    // The application's side of TarvoInterfaceProtocol: the service never calls it, and it does
    // nothing.
    void notificationActionIdentifier(const std::string& action, const std::string& identifier);

    // Makes sure the session bus can start `helperPath` (see KVServiceFile); for start-up.
    static bool ensureServiceFile(const std::string& helperPath);

    static constexpr char interruptedMessage[] = "connection used to work but suddenly terminated";
    static constexpr char invalidatedMessage[] = "connection cannot be established";

private:
    void send(const char* method, const std::vector<std::string>& arguments, const char* replyType,
              std::function<void(const Glib::VariantContainerBase&)> onReply, Failure onFailure);
    void onNotificationActionCall(const Glib::RefPtr<Gio::DBus::Connection>& connection, const Glib::ustring& sender,
                                  const Glib::ustring& objectPath, const Glib::ustring& interfaceName, const Glib::ustring& methodName,
                                  const Glib::VariantContainerBase& parameters, const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation);

    const std::optional<std::string> m_busAddress;
    Glib::RefPtr<Gio::DBus::Connection> m_connectionToService;
    bool m_ownsConnection = false;
    // The connection keeps a pointer to the table, so it lives as long as the registration.
    Gio::DBus::InterfaceVTable m_vtable;
    guint m_registration = 0;
    sigc::connection m_closedHandler;
};
