/*
 * Checks how the key and IV of the password cipher come from a login name, a machine identifier
 * and two fixed texts. forUser joins these parts and fits the result to 32 and 16 bytes;
 * hardwareIdentifier and TarvoCipherSettings::load provide what goes into it, and shared() has to
 * agree with the same chain run by hand. The expected values are assembled again in the tests, so
 * a change in the order of the parts or in the cutting shows up as a different key.
 */
#include "TarvoHelper/EncryptionKeys.h"
#include "TarvoHelper/PasswordEncryptionHelper.h"
#include "TarvoHelper/TarvoCipherSettings.h"
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

// With 32 characters here and 14 of fixed key text, the assembled key text passes 32 for any
// login, so these cases test cutting and not padding.
const std::string machineId = "4c4c4544003957108052b4c04f384833";

bool keysWork(const EncryptionKeys& keys)
{
    auto cipherText = PasswordEncryptionHelper::encrypt("secret", keys.keyText(), keys.ivText());
    return cipherText && PasswordEncryptionHelper::decrypt(*cipherText, keys.keyText(), keys.ivText()) == "secret";
}

} // namespace

// Wherever the assembled texts are long enough and ASCII, the keys are exactly their first 32 and
// 16 characters, the rule the stored tables were written under.
TEST(EncryptionKeys, TakesTheFirstCharactersOfLongEnoughAsciiTexts)
{
    TarvoCipherSettings settings;
    const char* logins[] = { "alice", "j", "averyveryverylongloginnamebeyondthekey" };
    for (const char* login : logins) {
        auto keys = EncryptionKeys::forUser(login, machineId, settings);
        // For alice the key is 14 fixed characters, alice_ and the first 12 of the identifier. The
        // IV puts the identifier before the login: 9 fixed characters and 7 of the identifier fill
        // its 16.
        std::string keyAssembled = std::string(settings.keyFixedText()) + login + "_" + machineId;
        std::string ivAssembled = std::string(settings.ivFixedText()) + machineId + "_" + login;
        EXPECT_EQ(keys.keyText(), keyAssembled.substr(0, 32)) << login;
        EXPECT_EQ(keys.ivText(), ivAssembled.substr(0, 16)) << login;
    }
}

// The open cases: a one-letter login with the fallback identifier is too short, a login outside
// ASCII gives more bytes than characters. Both still give working 32- and 16-byte keys that stay
// the same from run to run and differ between users.
TEST(EncryptionKeys, FitsShortAndNonAsciiTextsToExactKeyAndIvLengths)
{
    TarvoCipherSettings settings;
    const std::string fallback = settings.hardwareIdentifierFallback();
    // Lengths in bytes with the built-in 14-byte key text: the first row assembles 14 + 1 + 1 + 12
    // = 28 and needs 4 more, the second 17 and needs 15. The fourth login has 18 bytes, so fixed
    // text and login fill the 32 exactly.
    const struct {
        const char* name;
        std::string login, hardwareIdentifier;
    } rows[] = {
        { "one-letter login, fallback identifier", "a", fallback },
        { "one-letter login, tiny identifier", "b", "x" },
        { "umlaut login", "j\xC3\xB6rg", machineId },
        { "CJK login, fallback identifier", "\xE6\xB8\xA1\xE8\xBE\xBA\xE5\xAD\x9D\xE6\x98\x8E\xE3\x81\x95\xE3\x82\x93", fallback },
        { "CJK login, tiny identifier", "\xE6\xB8\xA1\xE8\xBE\xBA", "z" },
    };
    std::set<std::string> distinctKeys;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto keys = EncryptionKeys::forUser(row.login, row.hardwareIdentifier, settings);
        auto again = EncryptionKeys::forUser(row.login, row.hardwareIdentifier, settings);
        EXPECT_EQ(keys.keyText().size(), 32u);
        EXPECT_EQ(keys.ivText().size(), 16u);
        EXPECT_EQ(keys.keyText(), again.keyText());
        EXPECT_EQ(keys.ivText(), again.ivText());
        EXPECT_TRUE(keysWork(keys));
        distinctKeys.insert(keys.keyText());

        // Too long: the leading bytes. Too short: the text again from its start.
        std::string assembled = settings.keyFixedText() + row.login + "_" + row.hardwareIdentifier;
        if (assembled.size() >= 32) {
            EXPECT_EQ(keys.keyText(), assembled.substr(0, 32));
        } else {
            EXPECT_EQ(keys.keyText().substr(0, assembled.size()), assembled);
            // One repetition is enough for these rows, because the shortest text has 17 bytes and
            // lacks 15.
            EXPECT_EQ(keys.keyText().substr(assembled.size()), assembled.substr(0, 32 - assembled.size()));
        }
    }
    // A set drops duplicates, so equal counts mean that no two rows share a key.
    EXPECT_EQ(distinctKeys.size(), std::size(rows));
}

TEST(EncryptionKeys, FitToLengthRepeatsOrCutsToTheExactLength)
{
    // Lengths count bytes, so a cut may split a character: the fourth row keeps one whole umlaut
    // and the lead byte of the next. An empty text has nothing to repeat and gives underscores.
    const struct {
        std::string text;
        size_t length;
        std::string fitted;
    } rows[] = {
        { "abc", 8, "abcabcab" },
        { "abcdefgh", 8, "abcdefgh" },
        { "abcdefghij", 8, "abcdefgh" },
        { "\xC3\xA4\xC3\xB6", 3, "\xC3\xA4\xC3" },
        { "", 4, "____" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(EncryptionKeys::fitToLength(row.text, row.length), row.fitted) << row.text;
}

TEST(EncryptionKeys, UsesTheFixedTextsOfTheSettings)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/cipher.conf";
    ASSERT_TRUE(KVAtomicFile::write(path, "[cipher]\nkeyFixedText=MyOwnKeyText!!\nivFixedText=MyOwnIV__\n"));
    auto custom = EncryptionKeys::forUser("alice", machineId, TarvoCipherSettings::load(path));
    // Same login and identifier as above, so a difference can come from the fixed texts alone.
    auto builtIn = EncryptionKeys::forUser("alice", machineId, TarvoCipherSettings());

    EXPECT_EQ(custom.keyText().substr(0, 14), "MyOwnKeyText!!");
    EXPECT_EQ(custom.ivText().substr(0, 9), "MyOwnIV__");
    EXPECT_NE(custom.keyText(), builtIn.keyText());
    EXPECT_NE(custom.ivText(), builtIn.ivText());
}

TEST(EncryptionKeys, ReadsTheFirstMachineIdentifierThatHoldsText)
{
    TestTemporaryHome home;
    auto file = [&](const std::string& name, const std::string& contents) {
        std::string path = home.path() + "/" + name;
        EXPECT_TRUE(KVAtomicFile::write(path, contents));
        return path;
    };
    std::string missing = home.path() + "/missing";
    std::string first = file("first", "0123abcd\n");
    std::string blank = file("blank", " \n\t\n");
    std::string second = file("second", "  feedface  \n");
    std::string binary = file("binary", "\xff\xfe\n");

    // Whitespace around an identifier is stripped, and a source that is missing, blank or not
    // valid text is passed over for the next one. The fallback is taken once no source is left.
    const struct {
        const char* name;
        std::vector<std::string> sources;
        std::string identifier;
    } rows[] = {
        { "first source", { first, second }, "0123abcd" },
        { "missing first source", { missing, second }, "feedface" },
        { "blank first source", { blank, second }, "feedface" },
        { "bytes that are no text", { binary, second }, "feedface" },
        { "nothing readable", { missing, blank, binary }, "FALLBACKTEXT" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(EncryptionKeys::hardwareIdentifier("FALLBACKTEXT", row.sources), row.identifier) << row.name;
}

TEST(EncryptionKeys, SharedKeysAreBuiltOnceForTheCurrentUserAndMachine)
{
    std::vector<const EncryptionKeys*> seen(8);
    std::vector<std::thread> threads;
    // The threads race for the first call. Each writes its own element of a vector that no longer
    // grows, so the writes need no lock; index is captured by value because the loop goes on
    // changing it.
    for (size_t index = 0; index < seen.size(); ++index)
        threads.emplace_back([&, index] { seen[index] = &EncryptionKeys::shared(); });
    for (auto& thread : threads)
        thread.join();
    // Equal addresses show that the threads got one object and not equal copies.
    for (const auto* keys : seen)
        EXPECT_EQ(keys, seen.front());

    auto settings = TarvoCipherSettings::load(TarvoCipherSettings::defaultPath());
    auto expected = EncryptionKeys::forUser(EncryptionKeys::currentLoginName(),
                                            EncryptionKeys::hardwareIdentifier(settings.hardwareIdentifierFallback()), settings);
    EXPECT_EQ(seen.front()->keyText(), expected.keyText());
    EXPECT_EQ(seen.front()->ivText(), expected.ivText());
}

TEST(TarvoCipherSettings, KeepsTheBuiltInTextsForEverythingNotSet)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/cipher.conf";
    // A value that is set but empty counts as not set, and a key under another group is ignored; a
    // file that does not parse gives the built-in texts.
    const struct {
        const char* name;
        std::optional<std::string> contents;
        std::string key, iv, fallback;
    } rows[] = {
        { "no file", std::nullopt, "TarvoHelperKey", "TarvoSalt", "TarvoMachine" },
        { "all three set", "[cipher]\nkeyFixedText=K1\nivFixedText=I1\nhardwareIdentifierFallback=F1\n", "K1", "I1", "F1" },
        { "one set, one empty", "[cipher]\nkeyFixedText=K2\nivFixedText=\n", "K2", "TarvoSalt", "TarvoMachine" },
        { "another group", "[other]\nkeyFixedText=K3\n", "TarvoHelperKey", "TarvoSalt", "TarvoMachine" },
        { "garbage", "\x01\x02 this is = not [ a key file", "TarvoHelperKey", "TarvoSalt", "TarvoMachine" },
    };
    for (const auto& row : rows) {
        std::filesystem::remove(path);
        if (row.contents) {
            ASSERT_TRUE(KVAtomicFile::write(path, *row.contents));
        }
        auto settings = TarvoCipherSettings::load(path);
        EXPECT_EQ(settings.keyFixedText(), row.key) << row.name;
        EXPECT_EQ(settings.ivFixedText(), row.iv) << row.name;
        EXPECT_EQ(settings.hardwareIdentifierFallback(), row.fallback) << row.name;
    }
    // The built-in texts have the lengths the key rule was laid out for.
    TarvoCipherSettings builtIn;
    // Another length would shift the login and identifier within the cut and so give other keys.
    EXPECT_EQ(builtIn.keyFixedText().size(), 14u);
    EXPECT_EQ(builtIn.ivFixedText().size(), 9u);
    EXPECT_EQ(builtIn.hardwareIdentifierFallback().size(), 12u);
    EXPECT_EQ(TarvoCipherSettings::defaultPath(), home.configHome() + "/com.Drevik.tarvohelper/cipher.conf");
}
