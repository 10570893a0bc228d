/*
 * Binds the password cipher to a set of keys and turns its failures into plain text results. The
 * forms without keys pass EncryptionKeys::shared() to the forms with keys, which do the work.
 */
#include "TarvoHelperString.h"

#include "PasswordEncryptionHelper.h"

#include <glib.h>

std::string TarvoHelperString::encrypt(std::string_view text)
{
    return encrypt(text, EncryptionKeys::shared());
}

std::string TarvoHelperString::decrypt(std::string_view text)
{
    return decrypt(text, EncryptionKeys::shared());
}

std::string TarvoHelperString::encrypt(std::string_view text, const EncryptionKeys& keys)
{
    return PasswordEncryptionHelper::encrypt(text, keys.keyText(), keys.ivText()).value_or(std::string());
}

std::string TarvoHelperString::decrypt(std::string_view text, const EncryptionKeys& keys)
{
    auto plain = PasswordEncryptionHelper::decrypt(text, keys.keyText(), keys.ivText());
    // Checked before the UTF-8 test, which needs bytes to look at; an enciphered empty password is
    // no failure and passes on to the last return.
    if (!plain)
        return std::string();
    // D-Bus carries only valid UTF-8 without NUL, which is exactly what this check lets through.
    if (!g_utf8_validate_len(plain->data(), plain->size(), nullptr))
        return couldNotDecrypt;
    return *plain;
}
