/*
 * Answers the D-Bus calls of the credential service. handleMethodCall picks a method by name,
 * unpacks its arguments by position and hands over a reply callback; the method asks the vault and
 * runs that callback before it returns. Passwords go through TarvoHelperString on the way in and
 * out. The callbacks capture the invocation by reference, so a method must not keep one to answer
 * later.
 */
#include "TarvoHelperCrypto.h"

#include "TarvoHelperString.h"
#include "shared/TarvoHelperProtocol.h"

namespace {

std::string stringArgument(const Glib::VariantContainerBase& parameters, gsize index)
{
    Glib::VariantBase child;
    parameters.get_child(child, index);
    gsize length = 0;
    // The text belongs to the variant, so it is copied out while `child` still holds it.
    const gchar* text = g_variant_get_string(child.gobj(), &length);
    return std::string(text, length);
}

// A password that cannot be deciphered does not drop its record: TarvoHelperString::decrypt
// supplies a substitute text, so count and order match the vault's.
std::vector<KVCredentials> decrypted(const std::vector<Credentials>& stored)
{
    std::vector<KVCredentials> records;
    records.reserve(stored.size());
    for (const auto& record : stored)
        records.emplace_back(record.username(), TarvoHelperString::decrypt(record.password()), record.url());
    return records;
}

Glib::VariantContainerBase credentialsReply(const std::vector<KVCredentials>& records)
{
    GVariantBuilder builder;
    // With the element type spelled out, an empty list still ends as a valid empty array.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sss)"));
    for (const auto& record : records)
        g_variant_builder_add(&builder, "(sss)", record.username().c_str(), record.password().c_str(), record.url().c_str());
    // The builder's result is floating; the tuple takes it, and the wrapper takes the tuple.
    GVariant* array = g_variant_builder_end(&builder);
    return Glib::VariantContainerBase(g_variant_new_tuple(&array, 1), false);
}

} // namespace

TarvoHelperCrypto::TarvoHelperCrypto(KVTarvoKeychainManager& vault)
    : m_vault(vault)
{
}

void TarvoHelperCrypto::credentialsSavedForWithReply(const std::string& url, const CredentialsReply& reply)
{
    reply(decrypted(m_vault.credentialsWithSavedFor(url).value_or(std::vector<Credentials>())));
}

void TarvoHelperCrypto::allSavedCredentialsWithReply(const CredentialsReply& reply)
{
    reply(decrypted(m_vault.allSavedCredentialsAndReturnError()));
}

void TarvoHelperCrypto::passwordForSavedForWithReply(const std::string& username, const std::string& url, const PasswordReply& reply)
{
    // Only the vault's none is answered as none; a stored password that fails to decipher still
    // counts as found.
    auto stored = m_vault.passwordForSavedFor(username, url);
    if (!stored)
        reply(std::nullopt);
    else
        reply(TarvoHelperString::decrypt(*stored));
}

void TarvoHelperCrypto::saveCredentialsUsernameForURLWithReply(const std::string& password, const std::string& username, const std::string& url, const FlagReply& reply)
{
    reply(m_vault.saveCredentialsUserNameFor(TarvoHelperString::encrypt(password), username, url));
}

void TarvoHelperCrypto::updateCredentialsForUsernameSavedForWithReply(const std::string& password, const std::string& username, const std::string& url, const FlagReply& reply)
{
    reply(m_vault.updateCredentialsForSavedFor(TarvoHelperString::encrypt(password), username, url));
}

void TarvoHelperCrypto::deleteCredentialsForURLWithReply(const std::string& username, const std::string& url, const FlagReply& reply)
{
    reply(m_vault.deleteCredentialsForSavedFor(username, url));
}

void TarvoHelperCrypto::handleMethodCall(const Glib::ustring& methodName, const Glib::VariantContainerBase& parameters,
                                         const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation)
{
    auto replyCredentials = [&](const std::vector<KVCredentials>& records) {
        invocation->return_value(credentialsReply(records));
    };
    // A D-Bus reply body is a tuple, so even a lone flag is wrapped, as (b).
    auto replyFlag = [&](bool success) {
        invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<bool>::create(success)));
    };
    // Called only inside the chosen branch, because the number of arguments differs between
    // methods.
    auto argument = [&](gsize index) { return stringArgument(parameters, index); };

    const std::string& method = methodName.raw();
    if (method == TarvoHelperProtocol::credentialsSavedFor) {
        credentialsSavedForWithReply(argument(0), replyCredentials);
    } else if (method == TarvoHelperProtocol::allSavedCredentials) {
        allSavedCredentialsWithReply(replyCredentials);
    } else if (method == TarvoHelperProtocol::passwordFor) {
        passwordForSavedForWithReply(argument(0), argument(1), [&](const std::optional<std::string>& password) {
            // D-Bus has no null string, so the flag carries the difference: a password "abc" is
            // sent as (true, "abc"), none as (false, "").
            invocation->return_value(Glib::VariantContainerBase::create_tuple({
                Glib::Variant<bool>::create(password.has_value()),
                Glib::Variant<Glib::ustring>::create(password.value_or(std::string())),
            }));
        });
    } else if (method == TarvoHelperProtocol::saveCredentials) {
        // Password, username, URL, in that order. All are strings, so a swap would compile and go
        // unnoticed.
        saveCredentialsUsernameForURLWithReply(argument(0), argument(1), argument(2), replyFlag);
    } else if (method == TarvoHelperProtocol::updateCredentials) {
        updateCredentialsForUsernameSavedForWithReply(argument(0), argument(1), argument(2), replyFlag);
    } else if (method == TarvoHelperProtocol::deleteCredentials) {
        deleteCredentialsForURLWithReply(argument(0), argument(1), replyFlag);
    } else {
        // An unknown name is answered too, so its sender does not wait for a timeout.
        invocation->return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "No such method " + methodName);
    }
}
