#pragma once

#include "logic/base/KVError.h"

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

// Base of the JSON-backed stores: one JSON object per file, loaded once when the store is created
// and written back whole on `save`. Keys a store does not know are kept and written back unchanged.
//
// Stores are made through `create`, which runs the load sequence after construction: virtual
// calls do not reach a subclass from inside a base constructor.
class KVManager {
public:
    explicit KVManager(std::string path);
    virtual ~KVManager() = default;

    KVManager(const KVManager&) = delete;
    KVManager& operator=(const KVManager&) = delete;

    template<class Store, class... Args>
    static std::unique_ptr<Store> create(Args&&... args)
    {
        auto store = std::make_unique<Store>(std::forward<Args>(args)...);
        store->init();
        return store;
    }

    const std::string& getPath() const { return m_path; }

    // Whole-value accessors, safe from any thread.
    nlohmann::json json() const;
    void setJson(nlohmann::json json);

    // Writes the whole object, compact, atomically. Failures are logged and otherwise dropped:
    // the values stay in memory for the rest of the process.
    virtual void save();

    // Compact serialisation of `value`; none (and a log line) when it cannot be serialised.
    static std::optional<std::string> serialize(const nlohmann::json& value);
    // The object held by `text`; none (and a log line) for anything that is not a JSON object, or
    // is nested deeper than the reader takes.
    static std::optional<nlohmann::json> parseObject(const std::string& text);
    // Why a value read from a file is not what the file must hold, or "" when it is.
    using FileShape = std::function<std::string(const nlohmann::json&)>;
    // The value a JSON file holds; an error when the file is missing or empty. A file that is there
    // but does not hold readable JSON of the right `shape` is moved aside first (`<name>.unreadable-
    // <UTC time>`, logged), so the next save cannot destroy what it held. The error says why there
    // is no value; its code is the errno when the file could not be read at all, 0 otherwise.
    static KVResult<nlohmann::json> readJsonFile(const std::string& path, const FileShape& shape);
    // readJsonFile for a file's first load, after removing the aside files of writes that were
    // killed before their rename.
    static KVResult<nlohmann::json> loadJsonFile(const std::string& path, const FileShape& shape);
    // The two above for a store file, which holds one JSON object.
    static KVResult<nlohmann::json> readObjectFile(const std::string& path);
    static KVResult<nlohmann::json> loadObjectFile(const std::string& path);
    // Compact JSON written atomically; a failure is logged and answered false.
    static bool writeObjectFile(const std::string& path, const nlohmann::json& object);
    // Already serialised text written atomically, the same way: stores serialise under their lock
    // and write outside it, so readers on other threads never wait for the disk.
    static bool writeSerialized(const std::string& path, const std::string& bytes);

protected:
    // loadJson, then loadValues, then updateToNewFormat.
    void init();
    virtual void loadValues() { }
    virtual void updateToNewFormat() { }

    // In-place access for subclasses; callers keep to the threads their store documents.
    nlohmann::json& values() { return m_json; }
    const nlohmann::json& values() const { return m_json; }

private:
    void loadJson();

    const std::string m_path;
    mutable std::mutex m_jsonLock;
    nlohmann::json m_json = nlohmann::json::object();
};
