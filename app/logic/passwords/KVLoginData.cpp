/*
 * Records the texts of a login form and whether either field was touched, which together decide if
 * saving may be offered.
 */
#include "logic/passwords/KVLoginData.h"

#include <utility>

// Members are initialised in declaration order, so the initial texts are copied before the moves
// empty the parameters.
KVLoginData::KVLoginData(std::string foundUsername, std::string foundPassword, std::string formHost, std::string formUrl)
    : initialUsername(foundUsername)
    , initialPassword(foundPassword)
    , username(std::move(foundUsername))
    , password(std::move(foundPassword))
    , host(std::move(formHost))
    , url(std::move(formUrl))
{
}

void KVLoginData::usernameDidChange(std::string text)
{
    username = std::move(text);
    m_usernameChanged = true;
}

void KVLoginData::passwordDidChange(std::string text)
{
    password = std::move(text);
    m_passwordChanged = true;
}

void KVLoginData::didAutoFill(std::string filledUsername, std::string filledPassword)
{
    // Filling takes the same path as typing, so it marks both fields as changed.
    usernameDidChange(std::move(filledUsername));
    passwordDidChange(std::move(filledPassword));
}

bool KVLoginData::canOfferToSave() const
{
    return hasChanges() && !username.empty() && !password.empty();
}
