#pragma once

#include <string>

// The login form the page reported in one web view, and what the user did to it since. The page
// scripts run in the main frame only, so the frame the form lives in is the view's own page and
// is not kept.
class KVLoginData {
public:
    KVLoginData() = default;
    // A form as found: the current texts are the initial ones, and nothing counts as changed.
    KVLoginData(std::string username, std::string password, std::string host, std::string url);

    std::string initialUsername;
    std::string initialPassword;
    std::string username;
    std::string password;
    // Host of the page that holds the form; recorded, not read.
    std::string host;
    // The page the form was found on; a saved credential belongs to it.
    std::string url;

    void usernameDidChange(std::string text);
    void passwordDidChange(std::string text);
    // Both fields were set from a saved credential.
    void didAutoFill(std::string filledUsername, std::string filledPassword);

    // A field counts as changed once it was typed in or filled, even if it is back to its initial
    // text, so clearing and retyping a password still leads to an offer.
    bool hasChanges() const { return m_usernameChanged || m_passwordChanged; }
    // Whether leaving the page may offer to save what the form holds: something changed and
    // neither text is empty.
    bool canOfferToSave() const;

private:
    bool m_usernameChanged = false;
    bool m_passwordChanged = false;
};
