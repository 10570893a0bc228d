#pragma once

#include "EncryptionKeys.h"

#include <string>
#include <string_view>

// The service's two string operations: a password on its way into the vault is enciphered, one on
// its way out deciphered. Neither fails: the cipher's failures become the empty text, and
// deciphered bytes that are not UTF-8 text become "Could not decrypt", so what the application
// receives is always a text it can show.
class TarvoHelperString {
public:
    static constexpr char couldNotDecrypt[] = "Could not decrypt";

    static std::string encrypt(std::string_view text);
    static std::string decrypt(std::string_view text);

    static std::string encrypt(std::string_view text, const EncryptionKeys& keys);
    static std::string decrypt(std::string_view text, const EncryptionKeys& keys);
};
