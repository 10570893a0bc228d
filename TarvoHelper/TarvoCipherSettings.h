#pragma once

#include <string>

// The three fixed texts that go into the key and the IV. Each build carries the same defaults; a
// user who wants keys nobody can rebuild from this source sets their own in the [cipher] group of
// cipher.conf beside the store (keyFixedText, ivFixedText, hardwareIdentifierFallback). Changing
// them leaves passwords stored under the old texts undecipherable.
class TarvoCipherSettings {
public:
    static constexpr char defaultKeyFixedText[] = "TarvoHelperKey";
    static constexpr char defaultIvFixedText[] = "TarvoSalt";
    static constexpr char defaultHardwareIdentifierFallback[] = "TarvoMachine";

    static constexpr char group[] = "cipher";
    static constexpr char keyFixedTextKey[] = "keyFixedText";
    static constexpr char ivFixedTextKey[] = "ivFixedText";
    static constexpr char hardwareIdentifierFallbackKey[] = "hardwareIdentifierFallback";

    TarvoCipherSettings();

    // $XDG_CONFIG_HOME/com.Drevik.tarvohelper/cipher.conf
    static std::string defaultPath();

    // The settings of the file at `path`; each value that is missing or empty keeps its default,
    // and so does everything when the file is missing or unreadable.
    static TarvoCipherSettings load(const std::string& path);

    const std::string& keyFixedText() const { return m_keyFixedText; }
    const std::string& ivFixedText() const { return m_ivFixedText; }
    const std::string& hardwareIdentifierFallback() const { return m_hardwareIdentifierFallback; }

private:
    std::string m_keyFixedText;
    std::string m_ivFixedText;
    std::string m_hardwareIdentifierFallback;
};
