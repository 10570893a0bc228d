/*
 * Keeps the rule list in memory, loads it from JSON, writes it back and picks the script for a
 * URL. Construction loads at once; the editing methods change only the map, and saveJson writes
 * the whole of it. Loading and saving both ask activeJsonPath for the file, which keeps them on
 * the same one after the switch to the settings copy. Methods that work inside a rule go through
 * findRule and quietly do nothing, or return 0 or an empty result, when the rule is unknown.
 */
#include "logic/page/KVScriptsManager.h"

#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVManager.h"

#include <glib.h>
#include <memory>
#include <sys/stat.h>

KVScriptsManager& KVScriptsManager::sharedManager()
{
    static std::unique_ptr<KVScriptsManager> manager = std::make_unique<KVScriptsManager>(defaultPath(), defaultSettingsCopyPath());
    return *manager;
}

std::string KVScriptsManager::defaultPath()
{
    return KVBundle::mainBundle().resourcePath() + "/Scripts/userscripts.json";
}

std::string KVScriptsManager::defaultSettingsCopyPath()
{
    return KVFileManager::getSettingsPath() + "userscripts.json";
}

KVScriptsManager::KVScriptsManager(std::string jsonPath, std::optional<std::string> settingsCopyPath)
    : m_jsonPath(std::move(jsonPath))
    , m_settingsCopyPath(std::move(settingsCopyPath))
{
    loadJson();
}

namespace {

// The rules file holds one array of rule objects; anything else is unreadable as a whole.
std::string rulesShape(const nlohmann::json& value)
{
    // An empty result means the shape is accepted; any text is the reason for refusal. A rule
    // without a name passes here and is dropped later in loadJson.
    if (!value.is_array())
        return std::string("the file holds JSON of type ") + value.type_name() + ", not a list of rules";
    for (const auto& element : value) {
        if (!element.is_object())
            return std::string("a rule is JSON of type ") + element.type_name() + ", not an object";
    }
    return {};
}

} // namespace

std::string KVScriptsManager::activeJsonPath() const
{
    // lstat does not follow links, so a symbolic link at the copy's place counts even when its
    // target is missing. The check is repeated on each call, so a copy made by saveJson takes over
    // at once.
    struct stat info;
    if (m_settingsCopyPath && ::lstat(m_settingsCopyPath->c_str(), &info) == 0)
        return *m_settingsCopyPath;
    return m_jsonPath;
}

void KVScriptsManager::loadJson()
{
    // Cleared before reading, so a reload drops unsaved edits and a failed read leaves no rules.
    // Pointers from findRule do not survive this.
    m_rules.clear();
    // The panes write the whole list back, so a file that cannot be read is moved aside rather
    // than replaced by an empty list the next time they close.
    auto json = KVManager::loadJsonFile(activeJsonPath(), rulesShape);
    if (!json)
        return;
    for (const auto& element : *json) {
        if (auto rule = KVRule::initWithDictionary(element))
            m_rules[rule->name()] = std::move(*rule);
    }
}

bool KVScriptsManager::saveJson()
{
    // Writing to the bundle again after the copy exists would leave the newer rules unread.
    std::string path = activeJsonPath();
    if (saveJsonTo(path))
        return true;
    // When the copy itself was the file that failed, there is no other to try.
    if (!m_settingsCopyPath || path == *m_settingsCopyPath)
        return false;
    g_message("the rules go to the settings folder, the bundle's file cannot be written");
    return saveJsonTo(*m_settingsCopyPath);
}

bool KVScriptsManager::saveJsonTo(const std::string& path) const
{
    // Keeps the slash: "a/b.json" gives "a/". Without a slash, find_last_of returns npos, npos + 1
    // wraps to 0 and the folder is empty, so none is created.
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (!folder.empty()) {
        if (auto created = KVFileManager::createFolder(folder); !created) {
            g_warning("error: %s", created.error().description.c_str());
            return false;
        }
    }

    // Starts as an array so that an empty list is written as []; a null would be refused by
    // rulesShape on the next load. Rules come out in name order, whatever order they were read in.
    nlohmann::json json = nlohmann::json::array();
    for (const auto& [name, rule] : m_rules)
        json.push_back(rule.toDictionary());
    return KVManager::writeObjectFile(path, json);
}

KVRule* KVScriptsManager::findRule(const std::string& rule)
{
    auto found = m_rules.find(rule);
    return found == m_rules.end() ? nullptr : &found->second;
}

const KVRule* KVScriptsManager::findRule(const std::string& rule) const
{
    auto found = m_rules.find(rule);
    return found == m_rules.end() ? nullptr : &found->second;
}

void KVScriptsManager::addRuleState(const std::string& rule, int64_t state)
{
    // A rule already filed under the name is replaced whole, losing its script and patterns;
    // setStateForRule changes only the state.
    m_rules[rule] = KVRule(rule, state);
}

void KVScriptsManager::renameRuleToName(const std::string& oldName, const std::string& newName)
{
    // A new name can move the rule and so change which script findScriptFor picks: "rule 9"
    // renamed to "rule 11" falls behind "rule 10".
    KVNaturalOrder::rename(m_rules, oldName, newName);
}

void KVScriptsManager::removeRule(const std::string& rule)
{
    m_rules.erase(rule);
}

void KVScriptsManager::addPatternForRuleState(const std::string& pattern, const std::string& rule, int64_t state)
{
    if (KVRule* found = findRule(rule))
        found->addPatternWithState(pattern, state);
}

void KVScriptsManager::removePatternFromRule(const std::string& pattern, const std::string& rule)
{
    if (KVRule* found = findRule(rule))
        found->removePattern(pattern);
}

void KVScriptsManager::renamePatternToNameForRule(const std::string& oldName, const std::string& newName, const std::string& rule)
{
    if (KVRule* found = findRule(rule))
        found->renamePatternTo(oldName, newName);
}

void KVScriptsManager::addScriptForRule(std::optional<std::string> script, const std::string& rule)
{
    if (KVRule* found = findRule(rule))
        found->setScript(std::move(script));
}

std::optional<std::string> KVScriptsManager::scriptForRule(const std::string& rule) const
{
    const KVRule* found = findRule(rule);
    return found ? found->script() : std::nullopt;
}

int64_t KVScriptsManager::getRuleState(const std::string& rule) const
{
    const KVRule* found = findRule(rule);
    return found ? found->state() : 0;
}

int64_t KVScriptsManager::getPatternStateForRulule(const std::string& pattern, const std::string& rule) const
{
    const KVRule* found = findRule(rule);
    const KVPattern* patternFound = found ? found->findPattern(pattern) : nullptr;
    return patternFound ? patternFound->state() : 0;
}

void KVScriptsManager::setStateForRule(int64_t state, const std::string& rule)
{
    if (KVRule* found = findRule(rule))
        found->setState(state);
}

void KVScriptsManager::setStateForRuleForPattern(int64_t state, const std::string& rule, const std::string& pattern)
{
    // The two methods take their arguments in different orders, and as two of them are strings, a
    // mix-up would still compile.
    addPatternForRuleState(pattern, rule, state);
}

std::vector<std::string> KVScriptsManager::rulesArray() const
{
    return KVNaturalOrder::names(m_rules);
}

std::vector<std::string> KVScriptsManager::patternsNamesForRule(const std::string& rule) const
{
    const KVRule* found = findRule(rule);
    return found ? KVNaturalOrder::names(found->patterns()) : std::vector<std::string>();
}

std::optional<std::string> KVScriptsManager::findScriptFor(const std::string& url) const
{
    for (const auto& [name, rule] : m_rules) {
        // Any state but 0 enables the rule, negative ones included.
        if (rule.state() != 0 && rule.findPatternThatContans(url))
            return rule.script();
    }
    return std::nullopt;
}
