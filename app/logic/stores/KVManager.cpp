/*
 * Loads, checks and writes back the JSON objects behind the stores. At start, init reads the file
 * through loadObjectFile, which clears leftovers, parses the text and tests its shape; when that
 * yields no value, the store begins with an empty object. Saving serialises the tree to text first
 * and then replaces the file through KVAtomicFile. m_jsonLock guards the tree in json, setJson and
 * save, while the protected values accessors hand out a bare reference without taking it.
 */
#include "logic/stores/KVManager.h"

#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVJsonReader.h"

#include <glib.h>
#include <cerrno>

namespace {

std::string notAnObject(const nlohmann::json& value)
{
    return "the top level of the file is a " + std::string(value.type_name()) + ", not an object";
}

std::string objectShape(const nlohmann::json& value)
{
    // An empty string means accepted; readJsonFile takes any other text as the reason for refusal.
    return value.is_object() ? std::string() : notAnObject(value);
}

// `read` stays null when the file could not be opened, as there is no identity to pass on then. If
// the move fails too, the one warning carries both reasons.
void keepUnreadable(const std::string& path, const std::string& why, const KVAtomicFile::Identity* read = nullptr)
{
    if (auto aside = KVAtomicFile::moveAside(path, read))
        g_warning("%s cannot be read (%s); it is kept as %s", path.c_str(), why.c_str(), aside->c_str());
    else
        g_warning("%s cannot be read (%s), and %s", path.c_str(), why.c_str(), aside.error().description.c_str());
}

} // namespace

KVManager::KVManager(std::string path)
    : m_path(std::move(path))
{
}

void KVManager::init()
{
    // The order matters: loadValues needs the loaded tree, and updateToNewFormat comes last so
    // that it can convert what the first two steps produced.
    loadJson();
    loadValues();
    updateToNewFormat();
}

nlohmann::json KVManager::json() const
{
    // The copy is made under the lock, so the caller can walk it while another thread replaces the
    // tree.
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
    auto parsed = KVJsonReader::parse(text);
    if (parsed && parsed->is_object())
        return std::move(parsed).optional();
    g_warning("%s", (parsed ? notAnObject(*parsed) : parsed.error().description).c_str());
    return std::nullopt;
}

std::optional<std::string> KVManager::serialize(const nlohmann::json& value)
{
    try {
        // dump throws on text that is not valid UTF-8, so a single bad string makes the whole
        // value unserialisable.
        return value.dump();
    } catch (const nlohmann::json::exception& error) {
        g_warning("error: %s", error.what());
        return std::nullopt;
    }
}

KVResult<nlohmann::json> KVManager::readJsonFile(const std::string& path, const FileShape& shape)
{
    KVAtomicFile::Identity identity;
    auto contents = KVAtomicFile::read(path, &identity);
    if (!contents) {
        // Taken before the calls below can change errno, as the choice between keeping and
        // ignoring the file rests on it.
        int cause = errno;
        // A missing file is a first start, and a folder in its place holds nothing to lose (writes
        // fail over it and say so); a file the user may not read is kept.
        if (cause == EACCES || cause == EPERM)
            keepUnreadable(path, contents.error().description);
        return contents.error();
    }
    // An empty file has no content to preserve, so it is reported without being moved aside.
    if (contents->empty())
        return KVError::because(path + " is empty");
    auto parsed = KVJsonReader::parse(*contents);
    std::string why = parsed ? shape(*parsed) : parsed.error().description;
    if (why.empty())
        return parsed;
    keepUnreadable(path, why, &identity);
    return KVError::because(path + " cannot be read: " + why);
}

KVResult<nlohmann::json> KVManager::loadJsonFile(const std::string& path, const FileShape& shape)
{
    if (int removed = KVAtomicFile::removeStaleAsideFiles(path))
        g_message("removed %d unfinished write(s) of %s", removed, path.c_str());
    return readJsonFile(path, shape);
}

KVResult<nlohmann::json> KVManager::readObjectFile(const std::string& path)
{
    return readJsonFile(path, objectShape);
}

KVResult<nlohmann::json> KVManager::loadObjectFile(const std::string& path)
{
    return loadJsonFile(path, objectShape);
}

bool KVManager::writeObjectFile(const std::string& path, const nlohmann::json& object)
{
    auto bytes = serialize(object);
    return bytes && writeSerialized(path, *bytes);
}

bool KVManager::writeSerialized(const std::string& path, const std::string& bytes)
{
    if (auto written = KVAtomicFile::write(path, bytes); !written) {
        g_warning("%s", written.error().description.c_str());
        return false;
    }
    return true;
}

void KVManager::loadJson()
{
    setJson(loadObjectFile(m_path).value_or(nlohmann::json::object()));
}

void KVManager::save()
{
    // Declared outside the block so that the lock is released before the disk is touched. When
    // serialising fails, nothing is written and the file keeps its earlier content.
    std::optional<std::string> bytes;
    {
        std::lock_guard guard(m_jsonLock);
        bytes = serialize(m_json);
    }
    if (bytes)
        writeSerialized(m_path, *bytes);
}
