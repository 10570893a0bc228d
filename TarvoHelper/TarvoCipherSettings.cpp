#include "TarvoCipherSettings.h"

#include "logic/stores/KVFileManager.h"

#include <glib.h>
#include <memory>

namespace {

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;
using OwnedError = std::unique_ptr<GError, decltype(&g_error_free)>;
using OwnedText = std::unique_ptr<gchar, decltype(&g_free)>;

void readValue(GKeyFile* file, const char* key, std::string& value)
{
    OwnedText text(g_key_file_get_string(file, TarvoCipherSettings::group, key, nullptr), g_free);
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
    KeyFile file(g_key_file_new(), g_key_file_free);
    GError* rawError = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &rawError)) {
        OwnedError error(rawError, g_error_free);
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
