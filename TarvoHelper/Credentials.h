#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// One record of the vault. Unlike KVCredentials, which carries the password in the clear across the
// connection, `password` here is the enciphered hex text and never anything else.
class Credentials {
public:
    Credentials() = default;
    Credentials(std::string username, std::string password, std::string url);

    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    const std::string& url() const { return m_url; }

    // The record as the store holds it; none unless `value` is an object whose three members are
    // strings.
    static std::optional<Credentials> fromJson(const nlohmann::json& value);

    bool operator==(const Credentials&) const = default;

private:
    std::string m_username;
    std::string m_password;
    std::string m_url;
};
