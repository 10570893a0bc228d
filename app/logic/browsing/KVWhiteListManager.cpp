/*
 * Judges URLs against wildcard patterns and keeps the patterns and three switches in step with a
 * JSON file. Loading resets the fields, then passes the parsed object to the same reader that
 * takes a state handed in directly; saving writes an object in the form that reader takes. A
 * verdict goes to the allow-all switch first, then to the first matching pattern.
 */
#include "logic/browsing/KVWhiteListManager.h"

#include "logic/browsing/KVURLParts.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonValue.h"
#include "logic/stores/KVManager.h"

#include <algorithm>
#include <glib.h>
#include <memory>

namespace {

constexpr const char* allowAllKey = "allowAll";
constexpr const char* allowPatternsKey = "allowPatterns";
constexpr const char* patternKey = "pattern";
constexpr const char* allowSubdomainsKey = "allowSubdomains";

// Every piece between separators, empty ones included, as a dotted-name split gives them.
std::vector<std::string> split(const std::string& text, char separator)
{
    // Empty text gives one empty piece, so the result always has at least one element.
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<std::string> lastTwoOfAtLeastThree(const std::vector<std::string>& parts)
{
    // "shop.example.com" gives "example.com"; "example.com" gives none, which tells patternMatches
    // to keep searching for the whole piece.
    if (parts.size() < 3)
        return std::nullopt;
    return parts[parts.size() - 2] + "." + parts.back();
}

} // namespace

KVWhiteListManager& KVWhiteListManager::sharedManager()
{
    static std::unique_ptr<KVWhiteListManager> manager = std::make_unique<KVWhiteListManager>(defaultPath());
    return *manager;
}

std::string KVWhiteListManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/whitelist.json";
}

KVWhiteListManager::KVWhiteListManager(std::string path)
    : m_path(std::move(path))
{
    loadPatterns();
}

KVWhiteListManager::KVWhiteListManager() = default;

void KVWhiteListManager::loadPatterns()
{
    // These values stand when the file cannot be read, so they are set before the attempt.
    m_patternsArray.clear();
    m_allowAll = true;
    m_allowPatterns = false;
    m_allowSubdomains = false;

    // A list that cannot be read must not lock the user out of the site: it lets everything in.
    auto object = KVManager::loadObjectFile(m_path);
    if (!object)
        return;
    setStateObject(*object);
}

void KVWhiteListManager::setStateObject(const nlohmann::json& object)
{
    m_patternsArray.clear();
    // A switch without a usable value becomes false here. An object lacking "allowAll" therefore
    // leaves the verdict to the patterns, unlike an unreadable file.
    m_allowAll = KVJsonValue::truth(object, allowAllKey).value_or(false);
    m_allowPatterns = KVJsonValue::truth(object, allowPatternsKey).value_or(false);
    m_allowSubdomains = KVJsonValue::truth(object, allowSubdomainsKey).value_or(false);

    // A missing or null list means no patterns and is not worth a warning; the switches read above
    // stay in force.
    auto found = object.find(patternKey);
    if (found == object.end() || found->is_null())
        return;
    if (!found->is_array()) {
        g_warning("\"%s\" holds a value of type %s where a list of patterns belongs; using none", patternKey, found->type_name());
        return;
    }
    for (const auto& pattern : *found) {
        // Going through addPattern drops duplicates from the file.
        if (pattern.is_string())
            addPattern(pattern.get<std::string>());
        else
            g_warning("skipping a value of type %s in the list of patterns", pattern.type_name());
    }
}

nlohmann::json KVWhiteListManager::stateObject() const
{
    return {
        { allowAllKey, m_allowAll },
        { allowPatternsKey, m_allowPatterns },
        { patternKey, m_patternsArray },
        { allowSubdomainsKey, m_allowSubdomains },
    };
}

void KVWhiteListManager::savePatterns()
{
    if (m_path.empty()) {
        g_warning("the allow-list held in memory has no file to be saved to");
        return;
    }
    KVManager::writeObjectFile(m_path, stateObject());
}

void KVWhiteListManager::addPattern(const std::string& pattern)
{
    if (std::find(m_patternsArray.begin(), m_patternsArray.end(), pattern) == m_patternsArray.end())
        m_patternsArray.push_back(pattern);
}

void KVWhiteListManager::removePattern(const std::string& pattern)
{
    m_patternsArray.erase(std::remove(m_patternsArray.begin(), m_patternsArray.end(), pattern), m_patternsArray.end());
}

bool KVWhiteListManager::patternMatches(const std::string& pattern, const std::string& url) const
{
    size_t lastPosition = 0;
    bool firstPiece = true;
    for (const std::string& piece : split(pattern, '*')) {
        if (piece.empty())
            continue;
        size_t position = url.find(piece);
        if (firstPiece && m_allowSubdomains) {
            if (auto domain = mainDomain(piece))
                position = url.find(*domain);
        }
        firstPiece = false;
        // Each piece is found at its first occurrence only, and may overlap the one before it.
        if (position == std::string::npos || position < lastPosition)
            return false;
        lastPosition = position;
    }
    return true;
}

bool KVWhiteListManager::isUrlAllow(const std::string& url) const
{
    if (m_allowAll)
        return true;
    // The pattern switch is the answer for a match and its opposite the answer for no match. With
    // an empty list, true therefore refuses every URL and false lets every URL in.
    for (const std::string& pattern : m_patternsArray) {
        if (patternMatches(pattern, url))
            return m_allowPatterns;
    }
    return !m_allowPatterns;
}

std::optional<std::string> KVWhiteListManager::mainDomain(const std::string& text)
{
    if (text.starts_with("http://") || text.starts_with("https://")) {
        auto host = KVURLParts::host(text);
        if (!host)
            return std::nullopt;
        return lastTwoOfAtLeastThree(split(*host, '.'));
    }
    return lastTwoOfAtLeastThree(split(text, '.'));
}
