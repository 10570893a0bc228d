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
        return value.dump();
    } catch (const nlohmann::json::exception& error) {
        g_warning("error: %s", error.what());
        return std::nullopt;
    }
}

void KVManager::loadJson()
{
    auto contents = KVAtomicFile::read(m_path);
    nlohmann::json loaded = nlohmann::json::object();
    if (contents && !contents->empty()) {
        if (auto parsed = parseObject(*contents))
            loaded = std::move(*parsed);
    }
    setJson(std::move(loaded));
}

void KVManager::save()
{
    std::optional<std::string> bytes;
    {
        std::lock_guard guard(m_jsonLock);
        bytes = serialize(m_json);
    }
    if (!bytes)
        return;
    std::string error;
    if (!KVAtomicFile::write(m_path, *bytes, KVAtomicFile::defaultMode, &error))
        g_warning("%s", error.c_str());
}
