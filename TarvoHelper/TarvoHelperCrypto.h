#pragma once

#include "KVTarvoKeychainManager.h"
#include "shared/KVCredentials.h"

#include <functional>
#include <giomm.h>
#include <optional>
#include <string>
#include <vector>

// The object the service exports: it turns each request into vault calls, enciphering passwords on
// the way in and deciphering them on the way out. Every request is answered exactly once, before
// the handler returns; errors never cross the connection, they become an empty list, none or false.
class TarvoHelperCrypto {
public:
    using CredentialsReply = std::function<void(const std::vector<KVCredentials>&)>;
    using PasswordReply = std::function<void(const std::optional<std::string>&)>;
    using FlagReply = std::function<void(bool)>;

    explicit TarvoHelperCrypto(KVTarvoKeychainManager& vault);

    void credentialsSavedForWithReply(const std::string& url, const CredentialsReply& reply);
    void passwordForSavedForWithReply(const std::string& username, const std::string& url, const PasswordReply& reply);
    void updateCredentialsForUsernameSavedForWithReply(const std::string& password, const std::string& username, const std::string& url, const FlagReply& reply);
    void saveCredentialsUsernameForURLWithReply(const std::string& password, const std::string& username, const std::string& url, const FlagReply& reply);
    void allSavedCredentialsWithReply(const CredentialsReply& reply);
    void deleteCredentialsForURLWithReply(const std::string& username, const std::string& url, const FlagReply& reply);

    // Unpacks a call of TarvoHelperProtocol (its signature already checked by the bus layer against
    // the introspection data), runs it and returns its reply on `invocation`.
    void handleMethodCall(const Glib::ustring& methodName, const Glib::VariantContainerBase& parameters,
                          const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation);

private:
    KVTarvoKeychainManager& m_vault;
};
