#pragma once

#include "logic/page/KVNaturalOrder.h"
#include "logic/page/KVRule.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The user-script rules, "Scripts/userscripts.json" among the bundle's resources: one JSON array
// of rule objects. A bundle installed system-wide is read-only, so the store may also have a copy
// in the settings folder: once that copy exists it is the one read and written, and it is made the
// first time the bundle's file cannot be written. Changes stay in memory until `saveJson`. Used
// on the main thread only.
class KVScriptsManager {
public:
    using Rules = KVNaturalOrder::Map<KVRule>;

    static KVScriptsManager& sharedManager();
    static std::string defaultPath();
    // "userscripts.json" in the settings folder.
    static std::string defaultSettingsCopyPath();

    // A store on an explicit file, loaded at once; `settingsCopyPath`, when given, is the file
    // that stands in for it when it cannot be written.
    explicit KVScriptsManager(std::string jsonPath, std::optional<std::string> settingsCopyPath = std::nullopt);
    virtual ~KVScriptsManager() = default;

    KVScriptsManager(const KVScriptsManager&) = delete;
    KVScriptsManager& operator=(const KVScriptsManager&) = delete;

    // A missing or empty file leaves no rules; so does content that is not an array of objects,
    // nested too deeply or not JSON at all, and such a file is moved aside first (`<name>.
    // unreadable-<UTC time>`, logged). A rule without a name is dropped; a later rule replaces an
    // earlier one of its name.
    void loadJson();
    // Compact JSON, written atomically after creating the file's folder. When that fails and there
    // is a settings-folder copy, the rules go there instead. False (logged) when nothing was written.
    bool saveJson();
    const std::string& getJsonPath() const { return m_jsonPath; }
    // The file loadJson reads and saveJson writes first: the settings-folder copy once it exists.
    std::string activeJsonPath() const;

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

    bool saveJsonTo(const std::string& path) const;

    const std::string m_jsonPath;
    const std::optional<std::string> m_settingsCopyPath;
    Rules m_rules;
};
