/*
 * Holds one JSON object in memory and loads it from and saves it to the file at m_path. init() has
 * to read the file first, because loadValues() and updateToNewFormat() follow on from it. The
 * static helpers turn parse, serialize and write failures into a warning and an empty or false
 * result.
 */
#include "stores/KVManager.h"

#include "stores/KVAtomicFile.h"

#include <glib.h>

KVManager::KVManager(std::string path)
    : m_path(std::move(path))
{
}

void KVManager::init()
{
    loadJson();
    loadValues();
    updateToNewFormat();
}

nlohmann::json KVManager::json() const
{
    // The caller gets a copy made under the lock, so changing it has no effect until it is passed
    // to setJson().
    std::lock_guard guard(m_jsonLock);
    return m_json;
}

void KVManager::setJson(nlohmann::json json)
{
    std::lock_guard guard(m_jsonLock);
    m_json = std::move(json);
}

std::optional<nlohmann::json> KVManager::parseObject(const std::string& text)
{
    try {
        auto parsed = nlohmann::json::parse(text);
        if (parsed.is_object())
            return parsed;
        g_warning("%s", ("the top level of the file is a " + std::string(parsed.type_name()) + ", not an object").c_str());
    } catch (const nlohmann::json::exception& error) {
        g_warning("%s", error.what());
    }
    return std::nullopt;
}

std::optional<std::string> KVManager::serialize(const nlohmann::json& value)
{
    try {
        // dump() throws on a string that is not valid UTF-8, for example.
        return value.dump();
    } catch (const nlohmann::json::exception& error) {
        g_warning("error: %s", error.what());
        return std::nullopt;
    }
}

std::optional<nlohmann::json> KVManager::readObjectFile(const std::string& path, std::string* readError)
{
    auto contents = KVAtomicFile::read(path, readError);
    // An empty file counts as no object, without the warning that parsing empty text would give.
    if (!contents || contents->empty())
        return std::nullopt;
    return parseObject(*contents);
}

bool KVManager::writeObjectFile(const std::string& path, const nlohmann::json& object)
{
    auto bytes = serialize(object);
    return bytes && writeSerialized(path, *bytes);
}

bool KVManager::writeSerialized(const std::string& path, const std::string& bytes)
{
    std::string error;
    if (!KVAtomicFile::write(path, bytes, KVAtomicFile::defaultMode, &error)) {
        g_warning("%s", error.c_str());
        return false;
    }
    return true;
}

void KVManager::loadJson()
{
    // A missing, empty or malformed file leaves an empty object to start from.
    setJson(readObjectFile(m_path).value_or(nlohmann::json::object()));
}

void KVManager::save()
{
    std::optional<std::string> bytes;
    {
        // The lock covers only the serializing; the slow disk write runs after it is released.
        std::lock_guard guard(m_jsonLock);
        bytes = serialize(m_json);
    }
    // If serializing failed, the file on disk keeps its previous content.
    if (bytes)
        writeSerialized(m_path, *bytes);
}
