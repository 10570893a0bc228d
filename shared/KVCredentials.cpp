/*
 * Builds a credential by moving in three strings taken by value.
 */
#include "shared/KVCredentials.h"

KVCredentials::KVCredentials(std::string username, std::string password, std::string url)
    : m_username(std::move(username))
    , m_password(std::move(password))
    , m_url(std::move(url))
{
}
