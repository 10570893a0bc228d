/*
 * Enciphers a password to lowercase hex text and deciphers such text again, with AES-256 in CBC
 * mode. Both directions share `runCipher`, which works on raw bytes; the hex conversion comes
 * after it when enciphering and before it when deciphering. No state is kept between calls, and a
 * failure gives no value.
 */
#include "PasswordEncryptionHelper.h"

#include "logic/base/KVGObjectRef.h"

#include <climits>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

using CipherContext = KVOwned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// One pass of the cipher in either direction. The output buffer is wiped before it is dropped on
// failure: half a deciphered password must not linger in freed memory.
std::optional<std::string> runCipher(bool encrypting, std::string_view input, std::string_view keyText, std::string_view ivText)
{
    // OpenSSL takes the key and the IV as bare pointers and reads as many bytes as the cipher
    // needs, so a shorter text would be read past its end.
    if (keyText.size() != PasswordEncryptionHelper::keyLength || ivText.size() != PasswordEncryptionHelper::ivLength)
        return std::nullopt;
    // OpenSSL counts bytes in an int; the margin keeps the padded output within that range too.
    if (input.size() > static_cast<size_t>(INT_MAX) - 2 * EVP_MAX_BLOCK_LENGTH)
        return std::nullopt;

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytesOf(keyText), bytesOf(ivText), encrypting ? 1 : 0) != 1)
        return std::nullopt;

    // Padding adds 1 to 16 bytes when enciphering: 11 bytes become 16, and 16 become 32.
    std::string output(input.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int finalWritten = 0;
    // The final call writes behind what the update wrote. When deciphering, it fails for an empty
    // input, an incomplete last block or wrong padding.
    bool ok = EVP_CipherUpdate(context.get(), out, &written, bytesOf(input), static_cast<int>(input.size())) == 1
        && EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) == 1;
    if (!ok) {
        OPENSSL_cleanse(output.data(), output.size());
        return std::nullopt;
    }
    output.resize(static_cast<size_t>(written + finalWritten));
    return output;
}

} // namespace

std::optional<std::string> PasswordEncryptionHelper::encrypt(std::string_view plainText, std::string_view keyText, std::string_view ivText)
{
    auto cipherBytes = runCipher(true, plainText, keyText, ivText);
    if (!cipherBytes)
        return std::nullopt;
    return hexString(*cipherBytes);
}

std::optional<std::string> PasswordEncryptionHelper::decrypt(std::string_view hexText, std::string_view keyText, std::string_view ivText)
{
    // The scanned bytes are a temporary that lives until the call returns, long enough for the
    // view passed on.
    return runCipher(false, bytesFromHexScan(hexText), keyText, ivText);
}

std::string PasswordEncryptionHelper::hexString(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0f]);
    }
    return hex;
}

std::string PasswordEncryptionHelper::bytesFromHexScan(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() / 2);
    size_t index = 0;
    while (index < text.size()) {
        // Characters that are no hex digits are skipped, and a digit without a digit right after
        // it becomes a byte of its own: "4g7f" gives 0x04 and 0x7f.
        int high = hexValue(text[index]);
        if (high < 0) {
            ++index;
            continue;
        }
        int low = index + 1 < text.size() ? hexValue(text[index + 1]) : -1;
        if (low < 0) {
            bytes.push_back(static_cast<char>(high));
            ++index;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + low));
            index += 2;
        }
    }
    return bytes;
}
