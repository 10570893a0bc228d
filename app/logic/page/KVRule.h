#pragma once

#include "logic/page/KVNaturalOrder.h"
#include "logic/page/KVPattern.h"

#include <map>
#include <optional>
#include <string>

// A user-script or user-style rule: a name, an on/off state, the script or CSS text and the URL
// patterns that select it. Patterns are kept in name order, so "the first matching pattern" is
// the same on every run.
class KVRule : public KVPattern {
public:
    using Patterns = KVNaturalOrder::Map<KVPattern>;

    KVRule() = default;
    KVRule(std::string name, int64_t state);

    // None for anything but an object with a string "name". Patterns without a string "name"
    // are left out; each is filed under its inner name, not under its key in the file.
    static std::optional<KVRule> initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json toDictionary() const;

    const std::optional<std::string>& script() const { return m_script; }
    void setScript(std::optional<std::string> script) { m_script = std::move(script); }
    const Patterns& patterns() const { return m_patterns; }

    void addPatternWithState(const std::string& pattern, int64_t state);
    void removePattern(const std::string& pattern);
    const KVPattern* findPattern(const std::string& pattern) const;
    // The pattern leaves its old key, takes the new name, keeps its state and replaces any
    // pattern of the new name. Nothing happens when there is no pattern of the old name.
    void renamePatternTo(const std::string& oldName, const std::string& newName);

    // The first pattern that matches `url`: a pattern contained in the URL matches; otherwise
    // its pieces between "*" must occur in order, each at its first occurrence in the URL.
    // Spelling kept on purpose: the callers know the method by this name.
    const KVPattern* findPatternThatContans(const std::string& url) const;
    static bool patternMatches(const std::string& pattern, const std::string& url);

private:
    std::optional<std::string> m_script;
    Patterns m_patterns;
};
