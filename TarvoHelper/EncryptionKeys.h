#pragma once

#include "TarvoCipherSettings.h"

#include <string>
#include <vector>

// The two cipher inputs: the key text (a fixed text, the login name, "_", the hardware identifier)
// and the IV text (a fixed text, the hardware identifier, "_", the login name). A table stored by
// one user on one machine does not decipher for another user or on another machine.
//
// The assembled texts are cut or stretched to exactly 32 and 16 bytes of UTF-8: a text that is too
// long keeps its first bytes, which for ASCII is its first characters; a text that is too short
// (a one-letter login name with the fallback identifier) is repeated from its start until it is
// long enough. Cutting inside a multi-byte character is harmless, since the key is the bytes.
class EncryptionKeys {
public:
    EncryptionKeys(std::string keyText, std::string ivText);

    // Built once per process, on first use, for the current user on this machine with the settings
    // next to the store; concurrent first uses build it once.
    static const EncryptionKeys& shared();

    static EncryptionKeys forUser(const std::string& loginName, const std::string& hardwareIdentifier, const TarvoCipherSettings& settings);

    static std::string keyTextFor(const std::string& fixedText, const std::string& loginName, const std::string& hardwareIdentifier);
    static std::string ivTextFor(const std::string& fixedText, const std::string& loginName, const std::string& hardwareIdentifier);
    static std::string fitToLength(const std::string& text, size_t length);

    static std::string currentLoginName();
    // The first source that holds text (surrounding white space removed); else `fallback`.
    static std::string hardwareIdentifier(const std::string& fallback, const std::vector<std::string>& sources = machineIdentifierFiles());
    static std::vector<std::string> machineIdentifierFiles();

    const std::string& keyText() const { return m_keyText; }
    const std::string& ivText() const { return m_ivText; }

private:
    std::string m_keyText;
    std::string m_ivText;
};
