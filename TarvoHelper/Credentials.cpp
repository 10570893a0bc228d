/*
 * Builds a vault record from three texts, or from a JSON value of the store, where a missing
 * member or one of another type gives no record instead of an exception.
 */
#include "Credentials.h"

Credentials::Credentials(std::string username, std::string password, std::string url)
    : m_username(std::move(username))
    , m_password(std::move(password))
    , m_url(std::move(url))
{
}

std::optional<Credentials> Credentials::fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // Points into `value` without copying; null stands both for an absent member and for one that
    // is no string.
    auto field = [&](const char* key) -> const std::string* {
        auto member = value.find(key);
        return member != value.end() && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* username = field("username");
    const std::string* password = field("password");
    const std::string* url = field("url");
    if (!username || !password || !url)
        return std::nullopt;
    return Credentials(*username, *password, *url);
}
