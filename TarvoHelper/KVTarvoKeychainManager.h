#pragma once

#include "Credentials.h"
#include "KeychainError.h"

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

    // Loads the table from the store at `storePath`. Anything unreadable there gives an empty
    // table, silently, and the file stays as it is until the first change replaces it.
    explicit KVTarvoKeychainManager(std::string storePath);

    KVTarvoKeychainManager(const KVTarvoKeychainManager&) = delete;
    KVTarvoKeychainManager& operator=(const KVTarvoKeychainManager&) = delete;

    static std::optional<std::string> serviceKey(const std::string& url);
    static std::optional<std::string> recordKey(const std::string& userName, const std::string& url);

    // Stores (or replaces) the record of `userName` on the URL's site. False with unhandledError
    // when the URL names no site.
    bool saveCredentialsUserNameFor(const std::string& encryptedPassword, const std::string& userName, const std::string& url, KeychainError* error = nullptr);
    bool updateCredentialsForSavedFor(const std::string& encryptedPassword, const std::string& userName, const std::string& url, KeychainError* error = nullptr);
    // Removing a record that is not there succeeds (and still rewrites the store).
    bool deleteCredentialsForSavedFor(const std::string& userName, const std::string& url, KeychainError* error = nullptr);

    // The enciphered password, or none with noPassword (unknown user) or unhandledError (no site).
    std::optional<std::string> passwordForSavedFor(const std::string& userName, const std::string& url, KeychainError* error = nullptr);
    // Every record whose key contains "<site key>_": a lookup for example.com also finds
    // shop.example.com, and one without a port finds the records saved with an explicit port.
    std::optional<std::vector<Credentials>> credentialsWithSavedFor(const std::string& url, KeychainError* error = nullptr);
    std::vector<Credentials> allSavedCredentialsAndReturnError(KeychainError* error = nullptr);

    const std::string& storePath() const { return m_storePath; }

private:
    void load();
    void saveTable();

    const std::string m_storePath;
    // Changes hold it exclusively from before the change until the table is on disk; reads share
    // it, so a read never sees a table half-changed by another thread.
    mutable std::shared_mutex m_credentialStoreLock;
    std::map<std::string, Credentials> m_savedCredModels;
    // The store's other members, written back as they were found.
    nlohmann::json m_otherValues = nlohmann::json::object();
};
