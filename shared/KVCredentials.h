#pragma once

#include <string>

// A saved web-form credential: user name, plain password and the URL it belongs to. Each side of
// the service connection owns the copies it decodes.
class KVCredentials {
public:
    KVCredentials() = default;
    KVCredentials(std::string username, std::string password, std::string url);

    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    const std::string& url() const { return m_url; }

    bool operator==(const KVCredentials&) const = default;

private:
    std::string m_username;
    std::string m_password;
    std::string m_url;
};
