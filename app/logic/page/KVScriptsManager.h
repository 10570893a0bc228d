#pragma once

#include "logic/page/KVNaturalOrder.h"
#include "logic/page/KVRule.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The user-script rules, "Scripts/userscripts.json" among the bundle's resources: one JSON array
// of rule objects. Changes stay in memory until `saveJson`. Used on the main thread only.
class KVScriptsManager {
public:
    using Rules = KVNaturalOrder::Map<KVRule>;

    static KVScriptsManager& sharedManager();
    static std::string defaultPath();

    // A store on an explicit file, loaded at once.
    explicit KVScriptsManager(std::string jsonPath);
    virtual ~KVScriptsManager() = default;

    KVScriptsManager(const KVScriptsManager&) = delete;
    KVScriptsManager& operator=(const KVScriptsManager&) = delete;

    // A missing or empty file leaves no rules; so does content that is not an array of objects,
    // nested too deeply or not JSON at all, and such a file is moved aside first (`<name>.
    // unreadable-<UTC time>`, logged). A rule without a name is dropped; a later rule replaces an
    // earlier one of its name.
    void loadJson();
    // Compact JSON, written atomically after creating the file's folder. False (logged) on failure.
    bool saveJson();
    const std::string& getJsonPath() const { return m_jsonPath; }

    void addRuleState(const std::string& rule, int64_t state);
    // The rule takes the new name and replaces any rule filed under it.
    void renameRuleToName(const std::string& oldName, const std::string& newName);
    void removeRule(const std::string& rule);
    void addPatternForRuleState(const std::string& pattern, const std::string& rule, int64_t state);
    void removePatternFromRule(const std::string& pattern, const std::string& rule);
    void renamePatternToNameForRule(const std::string& oldName, const std::string& newName, const std::string& rule);
    void addScriptForRule(std::optional<std::string> script, const std::string& rule);

    std::optional<std::string> scriptForRule(const std::string& rule) const;
    // 0 for an unknown rule or pattern.
    int64_t getRuleState(const std::string& rule) const;
    int64_t getPatternStateForRulule(const std::string& pattern, const std::string& rule) const;
    void setStateForRule(int64_t state, const std::string& rule);
    // Adds the pattern again with that state (so an unknown pattern name is added).
    void setStateForRuleForPattern(int64_t state, const std::string& rule, const std::string& pattern);

    // Names in natural order: digit runs by value, otherwise by character code.
    std::vector<std::string> rulesArray() const;
    std::vector<std::string> patternsNamesForRule(const std::string& rule) const;

    // The text of the first enabled rule, in name order, with a pattern matching `url`; none when
    // no enabled rule matches. A matching rule without text yields none and hides later rules.
    std::optional<std::string> findScriptFor(const std::string& url) const;

    const Rules& rules() const { return m_rules; }

private:
    KVRule* findRule(const std::string& rule);
    const KVRule* findRule(const std::string& rule) const;

    const std::string m_jsonPath;
    Rules m_rules;
};
