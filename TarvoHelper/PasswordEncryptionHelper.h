#pragma once

#include <optional>
#include <string>
#include <string_view>

// AES-256 in CBC mode with PKCS#7 padding, keyed by texts whose bytes are the key and the IV. The
// cipher text travels and is stored as lower-case hexadecimal.
class PasswordEncryptionHelper {
public:
    static constexpr size_t keyLength = 32;
    static constexpr size_t ivLength = 16;

    // The cipher text of `plainText` as hex (32 digits per block); none when the cipher cannot be
    // set up (a key other than 32 bytes, an IV other than 16) or fails.
    static std::optional<std::string> encrypt(std::string_view plainText, std::string_view keyText, std::string_view ivText);

    // The plain bytes behind the hex digits found in `hexText`; none when the cipher cannot be set
    // up or the bytes do not decipher (no whole block, another key, broken padding).
    static std::optional<std::string> decrypt(std::string_view hexText, std::string_view keyText, std::string_view ivText);

    static std::string hexString(std::string_view bytes);

    // Reads hex digits of either case from left to right, two to a byte, one when a lone digit is
    // followed by something else or the end; everything that is not a hex digit is skipped.
    static std::string bytesFromHexScan(std::string_view text);
};
