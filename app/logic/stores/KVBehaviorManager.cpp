/*
 * Keeps each setting twice: as a typed member that the getters answer from, and as an entry of the
 * JSON object that a save writes. Loading fills the members from the entries, with a default where
 * an entry gives no value. A setter that stores its value updates both copies but not the file,
 * which changes only through save(). Every save stamps the format version, and updateToNewFormat()
 * reads that stamp to decide whether the one-time migration is still due. Spell checking is the
 * exception: its lasting copy is in the user defaults.
 */
#include "logic/stores/KVBehaviorManager.h"

#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVJsonValue.h"
#include "logic/stores/KVUserDefaults.h"

namespace {

// These strings are the entry names in files already on disk, and several differ from their
// constants, such as "openTabWindow" and "warnWindowsClose". Changing a string makes the stored
// choice look missing, so its default takes over.
constexpr const char* closeApplicationKey = "closeApplication";
constexpr const char* windowAllSpaceKey = "windowAllSpace";
constexpr const char* openTabInsteadWindowKey = "openTabWindow";
constexpr const char* openOtherAppInBackgroundKey = "openOtherWindowInBackground";
constexpr const char* openDefaultLinkInNewTabKey = "openDefaultLinkInNewTab";
constexpr const char* autoRefreshTheViewOnLoadKey = "autoRefreshTheViewOnLoad";
constexpr const char* autoFillandSavePasswordKey = "autoFillandSavePassword";
constexpr const char* restoreWindowsAndTabsKey = "restoreWindowsAndTabs";
constexpr const char* warnCloseWindowsKey = "warnWindowsClose";
constexpr const char* statusBarModeKey = "statusBarKey";
constexpr const char* mobileVersionKey = "mobileVersion";
constexpr const char* dontSendToPreviousPageOnDeleteKey = "dontSendToPreviousPageOnDelete";
constexpr const char* openAllLinksInCurrentTabKey = "openAllLinksInCurrentTab";
constexpr const char* openLinksInKey = "openLinksKey";
constexpr const char* popOverWidthKey = "POPOVER_W_KEY";
constexpr const char* popOverHeightKey = "POPOVER_H_KEY";
constexpr const char* versionKey = "version";
// An entry of the user defaults, not of the JSON values.
constexpr const char* spellCheckingDefaultsKey = "WebContinuousSpellCheckingEnabled";

// Larger than any screen: a stored size beyond it is not a size anyone chose.
constexpr uint64_t largestPopOverSide = 100000;

} // namespace

KVBehaviorManager& KVBehaviorManager::sharedManager()
{
    static std::unique_ptr<KVBehaviorManager> manager = create<KVBehaviorManager>(defaultPath(), KVUserDefaults::standardUserDefaults());
    return *manager;
}

std::string KVBehaviorManager::defaultPath()
{
    // Asking for the settings path also creates the folder, so a later save has a place to write.
    return KVFileManager::getSettingsPath() + "/behavior.json";
}

// Reads no values: the members hold their header defaults until loadValues() runs. The user
// defaults are kept by reference and must outlive this object.
KVBehaviorManager::KVBehaviorManager(std::string path, KVUserDefaults& userDefaults)
    : KVManager(std::move(path))
    , m_userDefaults(userDefaults)
{
}

void KVBehaviorManager::loadValues()
{
    // A reference, not a copy: what the setters called below store goes into the same object that
    // the later reads look at.
    const auto& json = values();
    auto truth = [&json](const char* key) { return KVJsonValue::truth(json, key); };

    m_closeApplication = truth(closeApplicationKey).value_or(false);
    m_windowAllSpace = truth(windowAllSpaceKey).value_or(false);
    m_mobileVersion = truth(mobileVersionKey).value_or(false);
    m_openTabInsteadWindow = truth(openTabInsteadWindowKey).value_or(false);
    // Assigned directly, because setOpenOtherAppInBackground() also turns m_openTabInsteadWindow
    // on, which would override the stored "openTabWindow" on every load.
    m_openOtherAppInBackground = truth(openOtherAppInBackgroundKey).value_or(false);
    m_openDefaultLinkInNewTab = truth(openDefaultLinkInNewTabKey).value_or(false);
    m_autoRefreshTheViewOnLoad = truth(autoRefreshTheViewOnLoadKey).value_or(false);

    // Only a missing key turns autofill on; a stored false stays off.
    setAutoFillandSavePassword(truth(autoFillandSavePasswordKey).value_or(true));

    m_restoreWindowsAndTabs = truth(restoreWindowsAndTabsKey).value_or(false);
    m_warnCloseWindows = truth(warnCloseWindowsKey).value_or(false);
    m_openAllLinksInCurrentTab = truth(openAllLinksInCurrentTabKey).value_or(false);

    if (auto value = truth(dontSendToPreviousPageOnDeleteKey)) {
        m_dontSendToPreviousPageOnDelete = *value;
    } else {
        // The first start writes the file at once, stamped with the current version, so the
        // migration below leaves a brand-new file alone.
        setDontSendToPreviousPageOnDelete(false);
        // Writes only what is in the values by now. The menu-bar mode and pop-over sizes set
        // further down reach the file with a later save.
        save();
    }

    // Going through the setter records an explicit false in the user defaults when nothing was
    // stored there, and leaves an equal stored value alone.
    setAutoCorrect(m_userDefaults.boolForKeyDefaultValue(spellCheckingDefaultsKey, false));
    setStatusBarMode(truth(statusBarModeKey).value_or(false));
    m_openLinksIn = static_cast<unsigned>(KVJsonValue::unsignedInteger(json, openLinksInKey).value_or(0));

    // A side without a usable stored number becomes 0, which the minimum check below then turns
    // into the default.
    setPopOverWidth(static_cast<unsigned>(KVJsonValue::unsignedInteger(json, popOverWidthKey, largestPopOverSide).value_or(0)));
    setPopOverHeight(static_cast<unsigned>(KVJsonValue::unsignedInteger(json, popOverHeightKey, largestPopOverSide).value_or(0)));
    // Each side is judged alone: a stored 30 by 600 becomes 400 by 600, while a side of exactly 50
    // is kept.
    if (m_popOverWidth < smallestPopOverSide)
        setPopOverWidth(defaultPopOverSide);
    if (m_popOverHeight < smallestPopOverSide)
        setPopOverHeight(defaultPopOverSide);
}

// Any stamp other than 1.1, or none, counts as an old format. A file stamped 1.0 gets
// windowAllSpace switched off once; the save then stamps 1.1, so the next start returns early and
// a later choice of the user survives.
void KVBehaviorManager::updateToNewFormat()
{
    auto version = KVJsonValue::number(values(), versionKey);
    if (version && *version == currentVersion)
        return;
    setWindowAllSpace(false);
    save();
}

void KVBehaviorManager::save()
{
    // The stamp must be in the values before the base class writes them. Without it the next start
    // would migrate again and reset windowAllSpace.
    store(versionKey, currentVersion);
    KVManager::save();
}

void KVBehaviorManager::setAutoCorrect(bool value)
{
    // Compared as JSON, so a stored value of another type, such as the number 0 against false,
    // counts as different and is replaced.
    if (m_userDefaults.objectForKey(spellCheckingDefaultsKey) != nlohmann::json(value))
        m_userDefaults.setObjectForKey(value, spellCheckingDefaultsKey);
    m_grammerAndSpellCheckEnabled = value;
}

// The one-line setters here must change the member and the entry together; otherwise the running
// program and the saved file would disagree.
void KVBehaviorManager::setCloseApplication(bool value) { m_closeApplication = value; store(closeApplicationKey, value); }
void KVBehaviorManager::setWindowAllSpace(bool value) { m_windowAllSpace = value; store(windowAllSpaceKey, value); }
void KVBehaviorManager::setOpenTabInsteadWindow(bool value) { m_openTabInsteadWindow = value; store(openTabInsteadWindowKey, value); }
void KVBehaviorManager::setOpenOtherAppInBackground(bool value)
{
    m_openOtherAppInBackground = value;
    store(openOtherAppInBackgroundKey, value);
    // Only the member changes, without store(), so a save still writes the earlier
    // "openTabWindow".
    m_openTabInsteadWindow = true;
}
void KVBehaviorManager::setOpenDefaultLinkInNewTab(bool value) { m_openDefaultLinkInNewTab = value; store(openDefaultLinkInNewTabKey, value); }
void KVBehaviorManager::setAutoRefreshTheViewOnLoad(bool value) { m_autoRefreshTheViewOnLoad = value; store(autoRefreshTheViewOnLoadKey, value); }
void KVBehaviorManager::setAutoFillandSavePassword(bool value) { m_autoFillandSavePassword = value; store(autoFillandSavePasswordKey, value); }
void KVBehaviorManager::setRestoreWindowsAndTabs(bool value) { m_restoreWindowsAndTabs = value; store(restoreWindowsAndTabsKey, value); }
void KVBehaviorManager::setWarnCloseWindows(bool value) { m_warnCloseWindows = value; store(warnCloseWindowsKey, value); }
void KVBehaviorManager::setStatusBarMode(bool value) { m_statusBarMode = value; store(statusBarModeKey, value); }
void KVBehaviorManager::setDontSendToPreviousPageOnDelete(bool value) { m_dontSendToPreviousPageOnDelete = value; store(dontSendToPreviousPageOnDeleteKey, value); }
void KVBehaviorManager::setOpenAllLinksInCurrentTab(bool value) { m_openAllLinksInCurrentTab = value; store(openAllLinksInCurrentTabKey, value); }
void KVBehaviorManager::setOpenLinksIn(unsigned value) { m_openLinksIn = value; store(openLinksInKey, value); }
// No range check here or in setPopOverHeight(): a side of 20 applies at once, but if saved, the
// next load replaces it with 400.
void KVBehaviorManager::setPopOverWidth(unsigned value) { m_popOverWidth = value; store(popOverWidthKey, value); }
void KVBehaviorManager::setPopOverHeight(unsigned value) { m_popOverHeight = value; store(popOverHeightKey, value); }
