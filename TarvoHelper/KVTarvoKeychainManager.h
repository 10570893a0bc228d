#pragma once

#include "Credentials.h"
#include "KeychainError.h"
#include "logic/stores/KVAtomicFile.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

// The credential vault: every saved credential in one table keyed by site and user name, written
// whole to the service's store after each change. Passwords arrive and leave enciphered; the vault
// never sees one in the clear.
//
// Site key: host, "_", scheme, and "_" with the port only when the URL names one. Record key: site
// key, "_", user name. So the same user under another scheme or explicit port is another record.
class KVTarvoKeychainManager {
public:
    static constexpr char savedCredModelsKey[] = "savedCredModels";

    // The vault of this user, on its store at defaultStorePath(); created on first use.
    static KVTarvoKeychainManager& sharedManager();
    // $XDG_CONFIG_HOME/com.Drevik.tarvohelper/preferences.json
    static std::string defaultStorePath();

    // Loads the table from the store at `storePath`, after removing what writers killed before
    // their rename left beside it. A store that cannot be read as a whole is moved aside to
    // `<name>.unreadable-<UTC time>` and logged, and the table starts empty; when it cannot even be
    // moved, every change is refused so that nothing is ever written over it. A single record
    // that cannot be read is left out of the table, logged by its key, and written back unchanged
    // with every save.
    explicit KVTarvoKeychainManager(std::string storePath);

    KVTarvoKeychainManager(const KVTarvoKeychainManager&) = delete;
    KVTarvoKeychainManager& operator=(const KVTarvoKeychainManager&) = delete;

    static std::optional<std::string> serviceKey(const std::string& url);
    static std::optional<std::string> recordKey(const std::string& userName, const std::string& url);

    // Stores (or replaces) the record of `userName` on the URL's site. False with unhandledError
    // when the URL names no site. Every change is false, and undone in memory, when the table
    // cannot be written.
    bool saveCredentialsUserNameFor(const std::string& encryptedPassword, const std::string& userName, const std::string& url, KeychainError* error = nullptr);
    bool updateCredentialsForSavedFor(const std::string& encryptedPassword, const std::string& userName, const std::string& url, KeychainError* error = nullptr);
    // Removing a record that is not there succeeds (and still rewrites the store).
    bool deleteCredentialsForSavedFor(const std::string& userName, const std::string& url, KeychainError* error = nullptr);

    // The enciphered password, or none with noPassword (unknown user) or unhandledError (no site).
    std::optional<std::string> passwordForSavedFor(const std::string& userName, const std::string& url, KeychainError* error = nullptr);
    // Every record of the URL's site under its scheme: a lookup for example.com also finds
    // shop.example.com (not myexample.com), and one without a port finds the records saved with an
    // explicit port. See CredentialSite.
    std::optional<std::vector<Credentials>> credentialsWithSavedFor(const std::string& url, KeychainError* error = nullptr);
    std::vector<Credentials> allSavedCredentialsAndReturnError(KeychainError* error = nullptr);

    const std::string& storePath() const { return m_storePath; }

private:
    void load();
    void keepUnreadableStore(const std::string& why, const KVAtomicFile::Identity* read);
    // Puts `record` (or nothing) under `key` and writes the table; when the write fails, the key
    // gets back what it held and the answer is false.
    bool changeTable(const std::string& key, std::optional<Credentials> record);
    bool saveTable();

    const std::string m_storePath;
    // Changes hold it exclusively from before the change until the table is on disk; reads share
    // it, so a read never sees a table half-changed by another thread.
    mutable std::shared_mutex m_credentialStoreLock;
    std::map<std::string, Credentials> m_savedCredModels;
    // Records of the store that could not be read, by key, written back as they were found until
    // a change of the same key replaces them.
    nlohmann::json m_unreadableRecords = nlohmann::json::object();
    // The store's other members, written back as they were found.
    nlohmann::json m_otherValues = nlohmann::json::object();
    // The store could not be read and could not be moved aside either.
    bool m_changesRefused = false;
};
