/*
 * Derives the two cipher texts from the cipher settings, the login name and a machine identifier.
 * The shared instance loads the settings, asks the system for the other two inputs and hands all
 * three to `forUser`, which joins them in a different order for the key and the IV and fits each
 * to its length. Stored passwords decipher only while the resulting texts stay the same, so a
 * changed order, separator or source can make them unreadable.
 */
#include "EncryptionKeys.h"

#include "PasswordEncryptionHelper.h"
#include "logic/stores/KVAtomicFile.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

EncryptionKeys::EncryptionKeys(std::string keyText, std::string ivText)
    : m_keyText(std::move(keyText))
    , m_ivText(std::move(ivText))
{
}

const EncryptionKeys& EncryptionKeys::shared()
{
    static const EncryptionKeys keys = [] {
        auto settings = TarvoCipherSettings::load(TarvoCipherSettings::defaultPath());
        return forUser(currentLoginName(), hardwareIdentifier(settings.hardwareIdentifierFallback()), settings);
    }();
    return keys;
}

EncryptionKeys EncryptionKeys::forUser(const std::string& loginName, const std::string& hardwareIdentifier, const TarvoCipherSettings& settings)
{
    return EncryptionKeys(keyTextFor(settings.keyFixedText(), loginName, hardwareIdentifier),
                          ivTextFor(settings.ivFixedText(), loginName, hardwareIdentifier));
}

std::string EncryptionKeys::keyTextFor(const std::string& fixedText, const std::string& loginName, const std::string& hardwareIdentifier)
{
    return fitToLength(fixedText + loginName + "_" + hardwareIdentifier, PasswordEncryptionHelper::keyLength);
}

std::string EncryptionKeys::ivTextFor(const std::string& fixedText, const std::string& loginName, const std::string& hardwareIdentifier)
{
    return fitToLength(fixedText + hardwareIdentifier + "_" + loginName, PasswordEncryptionHelper::ivLength);
}

std::string EncryptionKeys::fitToLength(const std::string& text, size_t length)
{
    // Without this case the loop below would not end, since appending from an empty text adds
    // nothing. `forUser` does not reach it, because its texts hold at least the "_".
    if (text.empty())
        return std::string(length, '_');
    std::string fitted;
    fitted.reserve(length);
    // Each pass appends from the start of the text, at most the room left: "abc" for length 8
    // grows to 3, 6 and 8 bytes and gives "abcabcab".
    while (fitted.size() < length)
        fitted.append(text, 0, length - fitted.size());
    return fitted;
}

std::string EncryptionKeys::currentLoginName()
{
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to give, hence the fixed size. `pw_name` points into
    // this buffer, so the name has to be copied out before the function ends, as the return does.
    std::string buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384, '\0');
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return g_get_user_name();
}

std::vector<std::string> EncryptionKeys::machineIdentifierFiles()
{
    return { "/etc/machine-id", "/var/lib/dbus/machine-id" };
}

std::string EncryptionKeys::hardwareIdentifier(const std::string& fallback, const std::vector<std::string>& sources)
{
    for (const auto& source : sources) {
        auto contents = KVAtomicFile::read(source);
        if (!contents)
            continue;
        const char* whiteSpace = " \t\r\n";
        size_t first = contents->find_first_not_of(whiteSpace);
        if (first == std::string::npos)
            continue;
        size_t last = contents->find_last_not_of(whiteSpace);
        std::string identifier = contents->substr(first, last - first + 1);
        // Text that is not UTF-8 is passed over like a blank file, and the next source gets its
        // turn.
        if (g_utf8_validate_len(identifier.data(), identifier.size(), nullptr))
            return identifier;
    }
    return fallback;
}
