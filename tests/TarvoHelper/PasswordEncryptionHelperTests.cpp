/*
 * Checks password encryption in layers: the hex scanner, the AES-256-CBC helper that returns an
 * empty optional on failure, and the text layer above it that answers with plain strings instead.
 * Known vectors pin the cipher itself, and round trips and malformed input cover the rest. Keys
 * come either from fixed texts or from a user name and machine identifier.
 */
#include "TarvoHelper/EncryptionKeys.h"
#include "TarvoHelper/PasswordEncryptionHelper.h"
#include "TarvoHelper/TarvoHelperString.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

namespace {

// AES-256 takes a 32-byte key and CBC a 16-byte IV. These texts have exactly those lengths and are
// used as raw bytes, so each character counts.
const std::string keyText = "0123456789abcdefghijklmnopqrstuv";
const std::string ivText = "ABCDEFGHIJKLMNOP";

std::string fromHex(const std::string& hex)
{
    return PasswordEncryptionHelper::bytesFromHexScan(hex);
}

// Also true for an empty text, so callers check the length separately.
bool isLowerCaseHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

// NIST SP 800-38A, F.2.5 (CBC-AES256.Encrypt): an outside reference that the helper is AES-256 in
// CBC mode keyed by the raw bytes of its key and IV texts, with one block of PKCS#7 padding after
// whole blocks.
TEST(PasswordEncryptionHelper, MatchesTheNistCbcAes256Vectors)
{
    std::string key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    std::string iv = fromHex("000102030405060708090a0b0c0d0e0f");
    std::string plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    std::string expected = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                           "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

    auto cipherText = PasswordEncryptionHelper::encrypt(plain, key, iv);
    ASSERT_TRUE(cipherText);
    // The 64 plain bytes fill four blocks, 128 hex digits, and the padding block adds 32 more. The
    // reference covers only the first 128, so only those are compared.
    EXPECT_EQ(cipherText->size(), expected.size() + 32);
    EXPECT_EQ(cipherText->substr(0, expected.size()), expected);
    EXPECT_EQ(PasswordEncryptionHelper::decrypt(*cipherText, key, iv), plain);
}

TEST(PasswordEncryptionHelper, EnciphersAnyTextToLowerCaseHexOfWholeBlocksAndBack)
{
    const std::vector<std::string> texts = {
        "",
        "a",
        "exactly16bytes!!",
        "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93 \xF0\x9F\x94\x91",
        std::string(1024 * 1024, 'x'),
    };
    for (const auto& text : texts) {
        // Cut to 40 bytes so that a failure does not print the whole megabyte.
        SCOPED_TRACE(text.substr(0, 40));
        auto cipherText = PasswordEncryptionHelper::encrypt(text, keyText, ivText);
        ASSERT_TRUE(cipherText);
        EXPECT_TRUE(isLowerCaseHex(*cipherText));
        // Padding always adds 1 to 16 bytes, so the empty text gives 32 digits, and 16 bytes give
        // 64 because a full block needs another one for its padding.
        EXPECT_EQ(cipherText->size(), 32 * (text.size() / 16 + 1));
        EXPECT_EQ(PasswordEncryptionHelper::decrypt(*cipherText, keyText, ivText), text);
    }
}

TEST(PasswordEncryptionHelper, DecipheringAcceptsUpperCaseDigitsAndSkipsEverythingElse)
{
    auto cipherText = *PasswordEncryptionHelper::encrypt("hunter2", keyText, ivText);
    std::string upper = cipherText;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string separated;
    // Separators go between whole pairs only, since one inside a pair would split it into two
    // bytes. They alternate: index 0 gets a colon and newline, index 2 a dash.
    for (size_t index = 0; index < cipherText.size(); index += 2)
        separated += cipherText.substr(index, 2) + (index % 4 ? " - " : ":\n");

    EXPECT_EQ(PasswordEncryptionHelper::decrypt(upper, keyText, ivText), "hunter2");
    EXPECT_EQ(PasswordEncryptionHelper::decrypt(separated, keyText, ivText), "hunter2");
}

// Two adjacent digits make a byte; a digit followed by anything else, or by the end, becomes a
// byte of its own. So "decaf" reads as de, ca, 0f, and "1 23 4" as 01, 23, 04.
TEST(PasswordEncryptionHelper, ScansHexDigitsTwoToAByteAndALoneDigitAsOne)
{
    const struct {
        const char* text;
        std::string bytes;
    } rows[] = {
        { "", "" },
        { "00ff", std::string("\x00\xff", 2) },
        { "0aFf", "\x0a\xff" },
        { "a", "\x0a" },
        { "abc", "\xab\x0c" },
        { "a-b", "\x0a\x0b" },
        { "zz12", "\x12" },
        { "1 23 4", "\x01\x23\x04" },
        { "decaf", "\xde\xca\x0f" },
        { "only ghosts, xyz!", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PasswordEncryptionHelper::bytesFromHexScan(row.text), row.bytes) << row.text;
}

TEST(PasswordEncryptionHelper, FailsWhenTheCipherCannotBeSetUpOrTheBytesDoNotDecipher)
{
    auto cipherText = *PasswordEncryptionHelper::encrypt("secret", keyText, ivText);
    const struct {
        const char* name;
        std::string key, iv;
    } badSetUps[] = {
        { "short key", keyText.substr(0, 31), ivText },
        { "long key", keyText + "w", ivText },
        { "short iv", keyText, ivText.substr(0, 15) },
        { "long iv", keyText, ivText + "Q" },
    };
    for (const auto& setUp : badSetUps) {
        EXPECT_FALSE(PasswordEncryptionHelper::encrypt("secret", setUp.key, setUp.iv)) << setUp.name;
        EXPECT_FALSE(PasswordEncryptionHelper::decrypt(cipherText, setUp.key, setUp.iv)) << setUp.name;
    }
    const struct {
        const char* name;
        std::string text;
    } undecipherable[] = {
        { "no bytes", "" },
        { "no hex digits", "not a cipher text" },
        { "half a block", cipherText.substr(0, 16) },
        { "a block and a bit", cipherText.substr(0, cipherText.size() - 2) },
    };
    for (const auto& row : undecipherable)
        EXPECT_FALSE(PasswordEncryptionHelper::decrypt(row.text, keyText, ivText)) << row.name;
}

TEST(TarvoHelperString, GivesTheEmptyTextOnCipherFailureAndCouldNotDecryptForBytesThatAreNotText)
{
    EncryptionKeys keys(keyText, ivText);
    // Both values decipher without error under the right key. What fails is the later text check:
    // the first is not valid UTF-8, and the second holds a NUL.
    auto notText = *PasswordEncryptionHelper::encrypt("\xff\xfe\xfd", keyText, ivText);
    auto withNul = *PasswordEncryptionHelper::encrypt(std::string("a\0b", 3), keyText, ivText);
    auto good = TarvoHelperString::encrypt("s\xC3\xA9same", keys);

    EXPECT_EQ(TarvoHelperString::decrypt(good, keys), "s\xC3\xA9same");
    EXPECT_EQ(TarvoHelperString::decrypt(notText, keys), "Could not decrypt");
    EXPECT_EQ(TarvoHelperString::decrypt(withNul, keys), "Could not decrypt");
    EXPECT_EQ(TarvoHelperString::decrypt("", keys), "");
    // One byte fewer or one more than a whole block is a cipher failure, so the answer is the
    // empty text and not the message.
    EXPECT_EQ(TarvoHelperString::decrypt(good.substr(0, good.size() - 2), keys), "");
    EXPECT_EQ(TarvoHelperString::decrypt(good + "ab", keys), "");

    // Keys of the wrong length can be constructed; they fail only once they are used.
    EncryptionKeys unusable("too short", "also short");
    EXPECT_EQ(TarvoHelperString::encrypt("secret", unusable), "");
    EXPECT_EQ(TarvoHelperString::decrypt(good, unusable), "");
}

TEST(TarvoHelperString, ATableEncipheredByOneUserOrMachineDoesNotDecipherForAnother)
{
    // The same settings go into all three key sets, so each differs from alice's in just one
    // input, the user or the machine.
    TarvoCipherSettings settings;
    auto alice = EncryptionKeys::forUser("alice", "4c4c4544003957108052b4c04f384833", settings);
    const struct {
        const char* name;
        EncryptionKeys keys;
    } others[] = {
        { "another user", EncryptionKeys::forUser("bob", "4c4c4544003957108052b4c04f384833", settings) },
        { "another machine", EncryptionKeys::forUser("alice", "9f1e2d3c4b5a69788796a5b4c3d2e1f0", settings) },
    };
    const std::string password = "correct horse battery staple";
    auto stored = TarvoHelperString::encrypt(password, alice);
    // Without this round trip, an encryption that gave the empty text would let the checks below
    // pass.
    ASSERT_EQ(TarvoHelperString::decrypt(stored, alice), password);
    // The exact result is left open because a wrong key can, by chance, still produce valid
    // padding; what matters is that the password does not come back.
    for (const auto& other : others)
        EXPECT_NE(TarvoHelperString::decrypt(stored, other.keys), password) << other.name;
}
