#include "TarvoCipherSettings.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVFileManager.h"

#include <glib.h>

namespace {

void readValue(GKeyFile* file, const char* key, std::string& value)
{
    KVGChars text(g_key_file_get_string(file, TarvoCipherSettings::group, key, nullptr));
    if (text && text.get()[0])
        value = text.get();
}

} // namespace

TarvoCipherSettings::TarvoCipherSettings()
    : m_keyFixedText(defaultKeyFixedText)
    , m_ivFixedText(defaultIvFixedText)
    , m_hardwareIdentifierFallback(defaultHardwareIdentifierFallback)
{
}

std::string TarvoCipherSettings::defaultPath()
{
    return KVFileManager::configPath() + "/com.Drevik.tarvohelper/cipher.conf";
}

TarvoCipherSettings TarvoCipherSettings::load(const std::string& path)
{
    TarvoCipherSettings settings;
    KVGKeyFile file(g_key_file_new());
    KVGError error;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, error.out())) {
        // A missing file is the normal case. The parser's own message quotes the offending line,
        // which may hold one of the texts, so only the path is logged.
        if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
            g_warning("cannot read the cipher settings in %s; the built-in texts are used", path.c_str());
        return settings;
    }
    readValue(file.get(), keyFixedTextKey, settings.m_keyFixedText);
    readValue(file.get(), ivFixedTextKey, settings.m_ivFixedText);
    readValue(file.get(), hardwareIdentifierFallbackKey, settings.m_hardwareIdentifierFallback);
    return settings;
}
