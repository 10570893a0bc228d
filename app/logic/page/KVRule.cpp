/*
 * Reads, writes and edits one rule and decides whether it applies to a URL. Name and state go
 * through KVPattern's conversions; script and patterns are added on top. Loading, adding and
 * renaming all keep a pattern's map key equal to its own name. Matching tests those keys in map
 * order, so a key that differed from the name would change what the rule applies to.
 */
#include "logic/page/KVRule.h"

#include <glib.h>

KVRule::KVRule(std::string name, int64_t state)
    : KVPattern(std::move(name), state)
{
}

std::optional<KVRule> KVRule::initWithDictionary(const nlohmann::json& dictionary)
{
    auto base = KVPattern::initWithDictionary(dictionary);
    if (!base)
        return std::nullopt;
    KVRule rule(base->name(), base->state());

    if (auto script = dictionary.find("script"); script != dictionary.end() && script->is_string())
        rule.m_script = script->get<std::string>();

    if (auto patterns = dictionary.find("pattern"); patterns != dictionary.end() && patterns->is_object()) {
        for (const auto& [key, value] : patterns->items()) {
            // Two patterns with the same inner name end up as one, the later replacing the
            // earlier.
            if (auto pattern = KVPattern::initWithDictionary(value))
                rule.m_patterns[pattern->name()] = std::move(*pattern);
            else
                g_warning("rule \"%s\": the pattern under \"%s\" has no name; left out", rule.name().c_str(), key.c_str());
        }
    }
    return rule;
}

nlohmann::json KVRule::toDictionary() const
{
    nlohmann::json dictionary = KVPattern::toDictionary();
    // A rule without text gets no "script" member, so it reads back as having none rather than an
    // empty one.
    if (m_script)
        dictionary["script"] = *m_script;
    nlohmann::json patterns = nlohmann::json::object();
    for (const auto& [name, pattern] : m_patterns)
        patterns[name] = pattern.toDictionary();
    dictionary["pattern"] = std::move(patterns);
    return dictionary;
}

void KVRule::addPatternWithState(const std::string& pattern, int64_t state)
{
    m_patterns[pattern] = KVPattern(pattern, state);
}

void KVRule::removePattern(const std::string& pattern)
{
    m_patterns.erase(pattern);
}

const KVPattern* KVRule::findPattern(const std::string& pattern) const
{
    // The pointer goes into the map and holds until that pattern is removed or renamed.
    auto found = m_patterns.find(pattern);
    return found == m_patterns.end() ? nullptr : &found->second;
}

void KVRule::renamePatternTo(const std::string& oldName, const std::string& newName)
{
    KVNaturalOrder::rename(m_patterns, oldName, newName);
}

const KVPattern* KVRule::findPatternThatContans(const std::string& url) const
{
    for (const auto& [name, pattern] : m_patterns) {
        if (patternMatches(name, url))
            return &pattern;
    }
    return nullptr;
}

bool KVRule::patternMatches(const std::string& pattern, const std::string& url)
{
    if (url.find(pattern) != std::string::npos)
        return true;

    // Every piece is looked for from the start of the URL, so a piece only counts at its first
    // occurrence, and two equal pieces are satisfied by the same one.
    size_t last = 0;
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t star = pattern.find('*', start);
        size_t end = star == std::string::npos ? pattern.size() : star;
        // Empty pieces from a leading, trailing or doubled star ask for nothing, so "*" alone
        // matches any URL.
        if (end > start) {
            size_t position = url.find(std::string_view(pattern).substr(start, end - start));
            if (position == std::string::npos || position < last)
                return false;
            last = position;
        }
        if (star == std::string::npos)
            break;
        start = star + 1;
    }
    return true;
}
