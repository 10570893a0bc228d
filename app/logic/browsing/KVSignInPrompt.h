#pragma once

#include <string>

// Which sign-in challenges the user answers with a user name and password, and the words of that
// sheet. Every other challenge gets the engine's handling without a credential and no dialog.
class KVSignInPrompt {
public:
    enum class Scheme {
        Basic,
        Digest,
        Negotiate,
        Ntlm,
        HtmlForm,
        ClientCertificate,
        ClientCertificatePin,
        ServerTrust,
        Other,
    };

    static bool asksForCredentials(Scheme scheme) { return scheme == Scheme::Basic; }

    static constexpr const char* message = "Authentication Required";
    static constexpr const char* userNameLabel = "Username";
    static constexpr const char* passwordLabel = "Password";
    static constexpr const char* logInButton = "Log In";
    static constexpr const char* cancelButton = "Cancel";
    static std::string informativeText(const std::string& host) { return "To view this page, you must login to this area on " + host; }
};
