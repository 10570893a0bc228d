#include "KVTarvoKeychainManager.h"

#include "stores/KVAtomicFile.h"
#include "stores/KVFileManager.h"

#include <filesystem>
#include <glib.h>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

using OwnedUri = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

void setError(KeychainError* error, KeychainError::Code code)
{
    if (error)
        *error = KeychainError { code, 0 };
}

// UTF-8 as JSON takes it: unlike GLib's check, an embedded NUL is fine (it is written escaped).
bool isJsonText(std::string_view text)
{
    const char* position = text.data();
    const char* limit = position + text.size();
    while (position < limit) {
        const gchar* stop = nullptr;
        if (g_utf8_validate_len(position, static_cast<gsize>(limit - position), &stop))
            return true;
        if (*stop != '\0')
            return false;
        position = stop + 1;
    }
    return true;
}

// JSON string escaping for the store writer. The whole table is rewritten after every change, so
// this avoids building a JSON tree of every record each time. False for text that is not UTF-8,
// which JSON cannot carry.
bool appendJsonString(std::string& out, const std::string& text)
{
    if (!isJsonText(text))
        return false;
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back('"');
    // Characters that need no escape go over in runs; one at a time, copying dominates a save.
    size_t runStart = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text, runStart, index - runStart);
        runStart = index + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0f]);
        }
    }
    out.append(text, runStart, std::string::npos);
    out.push_back('"');
    return true;
}

} // namespace

KVTarvoKeychainManager& KVTarvoKeychainManager::sharedManager()
{
    static KVTarvoKeychainManager manager(defaultStorePath());
    return manager;
}

std::string KVTarvoKeychainManager::defaultStorePath()
{
    return KVFileManager::configPath() + "/com.Drevik.tarvohelper/preferences.json";
}

KVTarvoKeychainManager::KVTarvoKeychainManager(std::string storePath)
    : m_storePath(std::move(storePath))
{
    load();
}

std::optional<std::string> KVTarvoKeychainManager::serviceKey(const std::string& url)
{
    if (url.find('\0') != std::string::npos)
        return std::nullopt;
    OwnedUri uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr), g_uri_unref);
    if (!uri)
        return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    const char* scheme = g_uri_get_scheme(uri.get());
    if (!host || !host[0] || !scheme || !scheme[0])
        return std::nullopt;
    std::string key = std::string(host) + "_" + scheme;
    if (int port = g_uri_get_port(uri.get()); port >= 0)
        key += "_" + std::to_string(port);
    return key;
}

std::optional<std::string> KVTarvoKeychainManager::recordKey(const std::string& userName, const std::string& url)
{
    auto site = serviceKey(url);
    if (!site)
        return std::nullopt;
    return *site + "_" + userName;
}

bool KVTarvoKeychainManager::saveCredentialsUserNameFor(const std::string& encryptedPassword, const std::string& userName, const std::string& url, KeychainError* error)
{
    auto key = recordKey(userName, url);
    if (!key) {
        setError(error, KeychainError::Code::unhandledError);
        return false;
    }
    std::unique_lock lock(m_credentialStoreLock);
    m_savedCredModels.insert_or_assign(*key, Credentials(userName, encryptedPassword, url));
    saveTable();
    return true;
}

bool KVTarvoKeychainManager::updateCredentialsForSavedFor(const std::string& encryptedPassword, const std::string& userName, const std::string& url, KeychainError* error)
{
    return saveCredentialsUserNameFor(encryptedPassword, userName, url, error);
}

bool KVTarvoKeychainManager::deleteCredentialsForSavedFor(const std::string& userName, const std::string& url, KeychainError* error)
{
    auto key = recordKey(userName, url);
    if (!key) {
        setError(error, KeychainError::Code::unhandledError);
        return false;
    }
    std::unique_lock lock(m_credentialStoreLock);
    m_savedCredModels.erase(*key);
    saveTable();
    return true;
}

std::optional<std::string> KVTarvoKeychainManager::passwordForSavedFor(const std::string& userName, const std::string& url, KeychainError* error)
{
    auto key = recordKey(userName, url);
    if (!key) {
        setError(error, KeychainError::Code::unhandledError);
        return std::nullopt;
    }
    std::shared_lock lock(m_credentialStoreLock);
    auto record = m_savedCredModels.find(*key);
    if (record == m_savedCredModels.end()) {
        setError(error, KeychainError::Code::noPassword);
        return std::nullopt;
    }
    return record->second.password();
}

std::optional<std::vector<Credentials>> KVTarvoKeychainManager::credentialsWithSavedFor(const std::string& url, KeychainError* error)
{
    auto site = serviceKey(url);
    if (!site) {
        setError(error, KeychainError::Code::unhandledError);
        return std::nullopt;
    }
    std::string pattern = *site + "_";
    std::vector<Credentials> found;
    std::shared_lock lock(m_credentialStoreLock);
    for (const auto& [key, record] : m_savedCredModels) {
        if (key.find(pattern) != std::string::npos)
            found.push_back(record);
    }
    return found;
}

std::vector<Credentials> KVTarvoKeychainManager::allSavedCredentialsAndReturnError(KeychainError*)
{
    std::vector<Credentials> all;
    std::shared_lock lock(m_credentialStoreLock);
    all.reserve(m_savedCredModels.size());
    for (const auto& [key, record] : m_savedCredModels)
        all.push_back(record);
    return all;
}

void KVTarvoKeychainManager::load()
{
    auto contents = KVAtomicFile::read(m_storePath);
    if (!contents)
        return;
    nlohmann::json document = nlohmann::json::parse(*contents, nullptr, false);
    if (!document.is_object())
        return;
    std::map<std::string, Credentials> table;
    auto stored = document.find(savedCredModelsKey);
    bool readable = stored != document.end() && stored->is_object();
    if (readable) {
        for (const auto& [key, value] : stored->items()) {
            auto record = Credentials::fromJson(value);
            if (!record) {
                readable = false;
                break;
            }
            table.emplace(key, std::move(*record));
        }
    }
    if (readable)
        m_savedCredModels = std::move(table);
    document.erase(savedCredModelsKey);
    m_otherValues = std::move(document);
}

void KVTarvoKeychainManager::saveTable()
{
    std::string bytes;
    bytes.reserve(256 * (m_savedCredModels.size() + 1));
    bytes.push_back('{');
    try {
        for (const auto& [key, value] : m_otherValues.items())
            bytes += nlohmann::json(key).dump() + ":" + value.dump() + ",";
    } catch (const nlohmann::json::exception&) {
        return;
    }
    bytes += "\"savedCredModels\":{";
    bool first = true;
    for (const auto& [key, record] : m_savedCredModels) {
        if (!first)
            bytes.push_back(',');
        first = false;
        // A text JSON cannot carry leaves the change in memory only, as an encoding failure would.
        bool encoded = appendJsonString(bytes, key);
        bytes += ":{\"username\":";
        encoded = encoded && appendJsonString(bytes, record.username());
        bytes += ",\"password\":";
        encoded = encoded && appendJsonString(bytes, record.password());
        bytes += ",\"url\":";
        encoded = encoded && appendJsonString(bytes, record.url());
        bytes.push_back('}');
        if (!encoded)
            return;
    }
    bytes += "}}";

    std::string reason;
    std::string folder = std::filesystem::path(m_storePath).parent_path().string();
    if (!folder.empty() && !KVFileManager::createFolder(folder, &reason)) {
        g_warning("error:%s", reason.c_str());
        return;
    }
    if (!KVAtomicFile::write(m_storePath, bytes, 0600, &reason))
        g_warning("error:%s", reason.c_str());
}
