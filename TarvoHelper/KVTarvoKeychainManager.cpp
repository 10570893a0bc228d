/*
 * Keeps the credential table in memory and mirrors it to a JSON file. Construction loads the file
 * and sorts its content into readable records, unreadable records and other members. Lookups are
 * then answered from the readable records alone, while a change goes through `changeTable`, which
 * edits the maps and has `saveTable` rebuild the whole file from all three parts. One shared mutex
 * guards this state: lookups share it, and a change holds it alone until the write has ended or
 * been undone.
 */
#include "KVTarvoKeychainManager.h"

#include "CredentialSite.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonReader.h"

#include <cerrno>
#include <filesystem>
#include <glib.h>
#include <mutex>
#include <string_view>

namespace {

// A store with thousands of damaged records would otherwise flood the log.
constexpr int loggedUnreadableRecords = 20;

void setError(KeychainError* error, KeychainError::Code code)
{
    // Callers may pass null when they do not care for the reason.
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
        // Given a length, GLib stops at an embedded NUL as it does at a malformed byte, with
        // everything before `stop` valid. For "a", NUL, "b" the first pass stops at index 1, the
        // scan resumes at index 2, and the second pass accepts the rest.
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
    // Checked before anything is appended, so a false answer leaves `out` as it was.
    if (!isJsonText(text))
        return false;
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back('"');
    // Characters that need no escape go over in runs; one at a time, copying dominates a save.
    size_t runStart = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        // Bytes of 0x80 and above are parts of multi-byte characters already found valid, so they
        // are copied unescaped.
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Flushes the run before the escaped byte and starts the next one after it. In `ab"c` the
        // quote at index 2 flushes "ab", and the append after the loop brings the "c".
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
    // Takes no lock, since no other thread can know the object before its constructor ends.
    load();
}

std::optional<std::string> KVTarvoKeychainManager::serviceKey(const std::string& url)
{
    auto site = CredentialSite::ofUrl(url);
    if (!site)
        return std::nullopt;
    return site->serviceKey();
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
    // A failed write shows only in the returned false: `error` is set for a URL without a site and
    // otherwise left untouched.
    return changeTable(*key, Credentials(userName, encryptedPassword, url));
}

bool KVTarvoKeychainManager::updateCredentialsForSavedFor(const std::string& encryptedPassword, const std::string& userName, const std::string& url, KeychainError* error)
{
    // Saving replaces whatever the key holds, so an update needs no code of its own; updating a
    // record that does not exist creates it.
    return saveCredentialsUserNameFor(encryptedPassword, userName, url, error);
}

bool KVTarvoKeychainManager::deleteCredentialsForSavedFor(const std::string& userName, const std::string& url, KeychainError* error)
{
    auto key = recordKey(userName, url);
    if (!key) {
        setError(error, KeychainError::Code::unhandledError);
        return false;
    }
    return changeTable(*key, std::nullopt);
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
    // The password is copied into the result while the lock is still held, so a later change
    // cannot touch what the caller got.
    return record->second.password();
}

std::optional<std::vector<Credentials>> KVTarvoKeychainManager::credentialsWithSavedFor(const std::string& url, KeychainError* error)
{
    auto site = CredentialSite::ofUrl(url);
    if (!site) {
        setError(error, KeychainError::Code::unhandledError);
        return std::nullopt;
    }
    std::vector<Credentials> found;
    std::shared_lock lock(m_credentialStoreLock);
    // Walks the whole table, because the keys sort by their first characters and a subdomain's
    // records therefore lie apart from those of its parent host. No match gives an empty list, not
    // `noPassword`.
    for (const auto& [key, record] : m_savedCredModels) {
        if (site->includesRecord(key, record.username()))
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
    if (int removed = KVAtomicFile::removeStaleAsideFiles(m_storePath))
        g_message("removed %d unfinished write(s) of %s", removed, m_storePath.c_str());

    KVAtomicFile::Identity identity;
    auto contents = KVAtomicFile::read(m_storePath, &identity);
    if (!contents) {
        // Nothing there is a first start, and a folder in the way holds no credentials (every
        // write over it fails and says so). Anything else is there and may hold the user's
        // passwords.
        if (errno != ENOENT && errno != ENOTDIR && errno != EISDIR)
            keepUnreadableStore(contents.error().description, nullptr);
        return;
    }
    // An empty file counts as a fresh store: it is neither moved aside nor logged.
    if (contents->empty())
        return;
    auto document = KVJsonReader::parse(*contents);
    if (!document || !document->is_object()) {
        keepUnreadableStore(document ? "the top level is a " + std::string(document->type_name()) + ", not an object" : document.error().description, &identity);
        return;
    }
    // A damaged table does not end the load: the store's other members are still taken over below
    // and go into the next file written.
    auto stored = document->find(savedCredModelsKey);
    if (stored != document->end() && !stored->is_object()) {
        keepUnreadableStore("the credential table is a " + std::string(stored->type_name()) + ", not an object", &identity);
    } else if (stored != document->end()) {
        int unreadable = 0;
        for (auto& [key, value] : stored->items()) {
            if (auto record = Credentials::fromJson(value)) {
                m_savedCredModels.emplace(key, std::move(*record));
                continue;
            }
            // The key names the site and the user, never the password.
            if (++unreadable <= loggedUnreadableRecords)
                g_warning("record %s of %s cannot be read; it is left out and kept in the file as it is",
                          nlohmann::json(key).dump().c_str(), m_storePath.c_str());
            m_unreadableRecords[key] = std::move(value);
        }
        if (unreadable > loggedUnreadableRecords)
            g_warning("%d more records of %s cannot be read; they are kept in the file as they are",
                      unreadable - loggedUnreadableRecords, m_storePath.c_str());
    }
    // `saveTable` writes the table itself, so leaving it among the other values would put the
    // member into the file twice.
    document->erase(savedCredModelsKey);
    m_otherValues = std::move(*document);
}

void KVTarvoKeychainManager::keepUnreadableStore(const std::string& why, const KVAtomicFile::Identity* read)
{
    // Called only during loading. On success the path is free again, and the first change writes a
    // new store there.
    auto aside = KVAtomicFile::moveAside(m_storePath, read);
    if (aside) {
        g_warning("%s cannot be read (%s); it is kept as %s", m_storePath.c_str(), why.c_str(), aside->c_str());
        return;
    }
    // Writing the table now would destroy what the file holds.
    m_changesRefused = true;
    g_warning("%s cannot be read (%s), and %s; no change will be saved over it", m_storePath.c_str(), why.c_str(),
              aside.error().description.c_str());
}

bool KVTarvoKeychainManager::changeTable(const std::string& key, std::optional<Credentials> record)
{
    // Held through `saveTable`, which reads the maps without locking and so relies on its caller
    // for it.
    std::unique_lock lock(m_credentialStoreLock);
    if (m_changesRefused) {
        g_warning("a change was refused: %s could not be read or moved aside", m_storePath.c_str());
        return false;
    }
    // Takes the old entry out whole, so that a failed write can put it back without a copy. The
    // handle is empty when the key was not in the table.
    auto previous = m_savedCredModels.extract(key);
    std::optional<nlohmann::json> previousUnreadable;
    // An unreadable record under the same key has to go as well, or the file would hold the key
    // twice. This also lets a deletion remove a record that could not be read.
    if (auto found = m_unreadableRecords.find(key); found != m_unreadableRecords.end()) {
        previousUnreadable = std::move(*found);
        m_unreadableRecords.erase(found);
    }
    if (record)
        m_savedCredModels.insert_or_assign(key, std::move(*record));
    if (saveTable())
        return true;
    // What is in memory must be what a restart would find.
    m_savedCredModels.erase(key);
    // The key had to be cleared first, because inserting a node does not replace an entry that is
    // already there.
    if (previous)
        m_savedCredModels.insert(std::move(previous));
    if (previousUnreadable)
        m_unreadableRecords[key] = std::move(*previousUnreadable);
    return false;
}

bool KVTarvoKeychainManager::saveTable()
{
    std::string bytes;
    bytes.reserve(256 * (m_savedCredModels.size() + 1));
    bytes.push_back('{');
    // dump() throws for strings that are not UTF-8. Everything is assembled in memory first, so
    // giving up here leaves the file on disk untouched.
    try {
        // Each member can end in a comma because the credential table always follows. With no
        // other members the text starts directly with the table.
        for (const auto& [key, value] : m_otherValues.items())
            bytes += nlohmann::json(key).dump() + ":" + value.dump() + ",";
    } catch (const nlohmann::json::exception&) {
        g_warning("%s was not written: a value of the store cannot be written as JSON", m_storePath.c_str());
        return false;
    }
    bytes += "\"savedCredModels\":{";
    // Carried on into the loop over the unreadable records, which continue the same JSON object:
    // after a readable record the first of them needs a comma, and in a table without readable
    // ones it must not have one.
    bool first = true;
    for (const auto& [key, record] : m_savedCredModels) {
        if (!first)
            bytes.push_back(',');
        first = false;
        // Once one text fails, the `&&` skips the remaining ones. The punctuation still appended
        // does no harm, as the buffer is dropped below.
        bool encoded = appendJsonString(bytes, key);
        bytes += ":{\"username\":";
        encoded = encoded && appendJsonString(bytes, record.username());
        bytes += ",\"password\":";
        encoded = encoded && appendJsonString(bytes, record.password());
        bytes += ",\"url\":";
        encoded = encoded && appendJsonString(bytes, record.url());
        bytes.push_back('}');
        if (!encoded) {
            g_warning("%s was not written: a record holds text that is not UTF-8", m_storePath.c_str());
            return false;
        }
    }
    try {
        for (const auto& [key, value] : m_unreadableRecords.items()) {
            if (!first)
                bytes.push_back(',');
            first = false;
            bytes += nlohmann::json(key).dump() + ":" + value.dump();
        }
    } catch (const nlohmann::json::exception&) {
        g_warning("%s was not written: a record it could not read cannot be written back", m_storePath.c_str());
        return false;
    }
    bytes += "}}";

    std::string folder = std::filesystem::path(m_storePath).parent_path().string();
    // A store path that is a bare file name has no parent part, and there is no folder to create.
    if (!folder.empty()) {
        if (auto created = KVFileManager::createFolder(folder); !created) {
            g_warning("error:%s", created.error().description.c_str());
            return false;
        }
    }
    // Mode 0600 lets only the owner read and write the store.
    if (auto written = KVAtomicFile::write(m_storePath, bytes, 0600); !written) {
        g_warning("error:%s", written.error().description.c_str());
        return false;
    }
    return true;
}
