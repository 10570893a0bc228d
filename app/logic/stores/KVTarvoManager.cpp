/*
 * Reads the app profile, a property list in the resources folder, and on an enterprise build
 * copies it into the settings, white list, user defaults and behaviour stores. The static readers
 * load the profile again on each call and keep nothing. The shared instance applies the profile
 * once, while it is being created, so callers get it only after the stores are filled. Values the
 * open window needs also go out through hooks and broadcasts.
 */
#include "logic/stores/KVTarvoManager.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVJsonValue.h"
#include "logic/stores/KVPropertyList.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <cmath>
#include <filesystem>
#include <glib.h>
#include <mutex>

namespace {

// Returns an object in every case, an empty one when the file is absent, unreadable or of another
// type, so callers can look up keys without checking first.
nlohmann::json readProfile(const std::string& resourcePath, const char* fileName)
{
    std::string path = resourcePath + "/" + fileName;
    std::error_code error;
    // Most builds carry only one of the two profiles: the other one's absence is no news.
    if (!std::filesystem::exists(path, error))
        return nlohmann::json::object();
    auto profile = KVPropertyList::readFile(path);
    if (!profile)
        return nlohmann::json::object();
    if (!profile->is_object()) {
        g_warning("%s holds a property list of type %s, not a dictionary; reading it as empty", path.c_str(), profile->type_name());
        return nlohmann::json::object();
    }
    return *profile;
}

bool flag(const nlohmann::json& profile, const char* key)
{
    return KVJsonValue::truth(profile, key).value_or(false);
}

std::optional<std::string> nonEmptyString(const nlohmann::json& profile, const char* key)
{
    auto text = KVJsonValue::string(profile, key);
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

// Reads the number at the start and ignores what follows: "800px" gives 800 and text without a
// number gives 0. g_ascii_strtod takes a point as the decimal sign in every locale. Infinity and
// NaN become 0.
double numberFromStart(const std::string& text)
{
    double value = g_ascii_strtod(text.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Marks a character that is not a hexadecimal digit; 0 could not serve, being a digit's value.
    return -1;
}

} // namespace

namespace {

// The shared instance, created on the first call; `hooks` are used only by that call, which learns
// in `created` that it was the one.
KVTarvoManager& sharedProfile(KVTarvoManager::Hooks&& hooks, bool& created)
{
    // The profile is applied inside the static's initialiser. A hook called from there must not
    // ask for the shared manager, since entering the initialisation again on the same thread is
    // undefined.
    static std::unique_ptr<KVTarvoManager> manager = [&] {
        created = true;
        // Asking for the shared settings here creates them without desktop hooks if nobody has
        // done so yet, so the start-up has to create that store before this one.
        auto made = std::make_unique<KVTarvoManager>(KVTarvoManager::mainResourcePath(),
            KVTarvoManager::Stores { KVSettingsManager::sharedManager(), KVWhiteListManager::sharedManager(),
                                     KVBehaviorManager::sharedManager(), KVUserDefaults::standardUserDefaults() },
            std::move(hooks));
        made->setDefaultSettings();
        return made;
    }();
    return *manager;
}

} // namespace

KVTarvoManager& KVTarvoManager::createSharedManager(Hooks hooks)
{
    bool created = false;
    KVTarvoManager& manager = sharedProfile(std::move(hooks), created);
    static std::once_flag told;
    if (!created)
        std::call_once(told, [] {
            g_warning("the app profile was in use before the start-up created it; it keeps the hooks it was created with");
        });
    return manager;
}

KVTarvoManager& KVTarvoManager::sharedManager()
{
    bool created = false;
    return sharedProfile({}, created);
}

KVTarvoManager::KVTarvoManager(std::string resourcePath, Stores stores, Hooks hooks)
    : m_resourcePath(std::move(resourcePath))
    , m_stores(stores)
    , m_hooks(std::move(hooks))
{
}

std::string KVTarvoManager::mainResourcePath()
{
    return KVBundle::mainBundle().resourcePath();
}

bool KVTarvoManager::tarvoCreationToolBuild(const std::string& resourcePath)
{
    return flag(readProfile(resourcePath, creationToolProfileFileName), "isCreatedByTarvoCreationTool");
}

bool KVTarvoManager::enterpriseBuild(const std::string& resourcePath)
{
    return flag(readProfile(resourcePath, enterpriseProfileFileName), "isEnterpriseApp");
}

nlohmann::json KVTarvoManager::settingDict(const std::string& resourcePath)
{
    // The creation tool's profile wins when it carries its own mark. Otherwise the enterprise
    // profile is returned whether marked or not, and it may be empty.
    nlohmann::json creationTool = readProfile(resourcePath, creationToolProfileFileName);
    if (flag(creationTool, "isCreatedByTarvoCreationTool"))
        return creationTool;
    return readProfile(resourcePath, enterpriseProfileFileName);
}

std::string KVTarvoManager::appName(const std::string& resourcePath)
{
    return KVJsonValue::string(settingDict(resourcePath), "appName").value_or(defaultAppName);
}

std::optional<KVTarvoManager::Size> KVTarvoManager::parseWindowSize(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // "1280x800" gives 1280 by 800. Only a small "x" separates, and a side without a number
    // becomes 0, so "x800" gives 0 by 800. Empty text yields none without a warning.
    size_t separator = text.find('x');
    if (separator == std::string::npos) {
        g_warning("the default window size \"%s\" has no \"x\" between width and height; using the screen's size", text.c_str());
        return std::nullopt;
    }
    return Size { numberFromStart(text.substr(0, separator)), numberFromStart(text.substr(separator + 1)) };
}

KVTarvoManager::Size KVTarvoManager::tarvoCreationToolWindowSize(Size mainScreenSize, const std::string& resourcePath)
{
    // Only a creation tool build takes its size from the profile; other builds, and missing or
    // unusable text, get the screen's size.
    if (!tarvoCreationToolBuild(resourcePath))
        return mainScreenSize;
    auto text = KVJsonValue::string(settingDict(resourcePath), "defaultWindowSize");
    if (!text)
        return mainScreenSize;
    return parseWindowSize(*text).value_or(mainScreenSize);
}

double KVTarvoManager::alphaValue(const std::string& resourcePath)
{
    // A profile without an opacity means an ordinary window; none at all would be invisible.
    return KVJsonValue::number(settingDict(resourcePath), "windowOpacity").value_or(1.0);
}

// Reads digits up to the first other character and takes the lowest 24 bits as red, green and
// blue. "ff8000" gives 255, 128 and 0, that is 1.0, about 0.5 and 0. Short forms are not widened:
// "f80" is 0x000f80, so red is 0, green 15 and blue 128. A leading "#" stops at once and gives
// black, as does missing or empty text.
KVColor KVTarvoManager::colorWithHexColorString(const std::optional<std::string>& text)
{
    uint64_t value = 0;
    if (text) {
        if (!text->empty() && hexDigit(text->front()) < 0)
            g_warning("the colour \"%s\" does not begin with hexadecimal digits; using black", text->c_str());
        for (char c : *text) {
            int digit = hexDigit(c);
            // The 64-bit value cannot wrap: it is at most UINT32_MAX before each step, so times 16
            // plus 15 still fits. Nine "f" digits end at UINT32_MAX, which is white.
            if (digit < 0)
                break;
            // Too many digits read as the largest number, as an overflowing hexadecimal scan does.
            value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(digit), UINT32_MAX);
        }
    }
    auto component = [value](int shift) { return static_cast<double>((value >> shift) & 0xff) / 255.0; };
    return KVColor::rgb(component(16), component(8), component(0), 1.0);
}

KVTarvoManager::Size KVTarvoManager::mainScreenSize() const
{
    return m_hooks.mainScreenSize ? m_hooks.mainScreenSize() : Size {};
}

void KVTarvoManager::setDefaultSettings()
{
    // The enterprise mark decides whether anything is applied, but settingDict picks the values,
    // so with both profiles marked they come from the creation tool's.
    if (!enterpriseBuild(m_resourcePath))
        return;
    const nlohmann::json profile = settingDict(m_resourcePath);
    auto call = [](const auto& hook, auto&&... arguments) {
        if (hook)
            hook(std::forward<decltype(arguments)>(arguments)...);
    };

    KVSettingsManager& settings = m_stores.settings;
    // Without a URL in the profile the stored one stays. The flags are different: a missing one
    // counts as false and overwrites what was stored.
    if (auto url = KVJsonValue::string(profile, "URL"))
        settings.setUrl(*url);
    settings.setHideProgressBar(flag(profile, "hideProgressBar"));

    if (auto level = KVJsonValue::number(profile, "windowLevel")) {
        // The fraction is dropped, so 1.9 counts as 1. Profile level 2 is stored as 0 and does not
        // float, level 1 is stored as 3 and floats, and other numbers change neither the store nor
        // the window.
        double whole = std::trunc(*level);
        if (whole == 2) {
            settings.setWindowLevel(0);
            call(m_hooks.setFirstWindowFloating, false);
        } else if (whole == 1) {
            settings.setWindowLevel(3);
            call(m_hooks.setFirstWindowFloating, true);
        }
    }

    // A profile without this key turns the shadow off, although the settings store itself defaults
    // to on.
    bool shadow = flag(profile, "windowShadow");
    settings.setWindowShadow(shadow);
    call(m_hooks.setFirstWindowShadow, shadow);

    double opacity = alphaValue(m_resourcePath);
    settings.setWindowOpacity(opacity);
    call(m_hooks.setFirstWindowOpacity, opacity);

    // Without a colour in the profile, both the window and the stored colour stay as they are.
    if (auto hex = nonEmptyString(profile, "colorHex")) {
        KVColor color = colorWithHexColorString(*hex);
        call(m_hooks.setMainWindowColor, color);
        // The colour is stored only while the system colour is off.
        settings.setIsWindowColorSystem(false);
        settings.setWindowColor(color);
    }

    bool hideTitle = flag(profile, "hideTitle");
    bool hideTitleIcon = flag(profile, "hideTitleIcon");
    bool hideTitlebar = flag(profile, "hideTitlebar");
    bool hideToolbarButton = flag(profile, "hideToolbarButton");
    bool hidePreferences = flag(profile, "hidePreferences");
    settings.setHideTitle(hideTitle);
    settings.setHideTitleIcon(hideTitleIcon);
    settings.setHideTitlebar(hideTitlebar);
    settings.setHideToolbarButton(hideToolbarButton);
    settings.setHidePreferences(hidePreferences);

    auto& center = KVNotificationCenter::defaultCenter();
    // Posted after the setters, so an observer that reads the settings already finds the new
    // values.
    center.post(KVBroadcasts::showHideToolbarButton, { hideToolbarButton });
    if (auto agent = nonEmptyString(profile, "customUserAgent"))
        center.post(KVBroadcasts::setCustomUserAgent, { *agent });

    // Mind the sense of the flags: the title, icon, title bar, preferences and bookmark hooks
    // receive true for hiding, the three option hooks true for showing.
    call(m_hooks.setMainWindowTitle, hideTitle);
    call(m_hooks.setMainWindowTitleIcon, hideTitleIcon);
    call(m_hooks.setMainWindowTitleBar, hideTitlebar);
    call(m_hooks.setStausBarOption, flag(profile, "showStatusBarOption"));
    call(m_hooks.setHidePreferences, hidePreferences);
    call(m_hooks.setUserScriptStyleOption, flag(profile, "showUserScriptStyleOption"));
    call(m_hooks.setMobileDesktopOption, flag(profile, "showMobileDesktopOption"));
    call(m_hooks.setBookmark, flag(profile, "hideBookmark"));

    if (auto sizeText = nonEmptyString(profile, "defaultWindowSize")) {
        // Text that does not parse falls back to the screen's size, which is an empty Size without
        // that hook. With no text at all the window size hook is not called.
        Size size = parseWindowSize(*sizeText).value_or(mainScreenSize());
        call(m_hooks.setDefaultWindowSize, size);
    }

    // Fixed values that the profile cannot change; they replace the user's choices each time the
    // profile is applied.
    settings.setEnableJavaScript(true);
    settings.setBlockPopupWindow(true);
    settings.setEnablePlugins(true);
    settings.setCookiesAllow(KVSettingsManager::CookiePolicy::acceptAll);
    settings.setAlwaysPromptForSave(false);
    settings.setSelectNewTab(true);
    // The setters change memory only, so this call is what puts the values above into the file.
    settings.saveSettings();

    KVWhiteListManager& whiteList = m_stores.whiteList;
    whiteList.setAllowAll(flag(profile, "whiteListAllowAll"));
    whiteList.setAllowPatterns(flag(profile, "whiteListAllowPatterns"));
    // The profile's list replaces the stored one instead of adding to it; a missing, null or
    // wrongly typed list therefore leaves no patterns.
    whiteList.removeAllPatterns();
    if (auto patterns = profile.find("whiteListPatterns"); patterns != profile.end() && !patterns->is_null()) {
        if (!patterns->is_array())
            g_warning("\"whiteListPatterns\" holds a value of type %s where a list of patterns belongs; using none", patterns->type_name());
        else
            for (const auto& pattern : *patterns) {
                // One bad entry is skipped with a warning and the rest of the list still counts.
                if (pattern.is_string())
                    whiteList.addPattern(pattern.get<std::string>());
                else
                    g_warning("skipping a value of type %s in \"whiteListPatterns\"", pattern.type_name());
            }
    }
    whiteList.savePatterns();

    m_stores.userDefaults.setObjectForKey(flag(profile, "userNotifications"), "UserNotifications");
    m_stores.userDefaults.setObjectForKey(flag(profile, "dockBadge"), "DockBadge");

    KVBehaviorManager& behavior = m_stores.behavior;
    // Also fixed and independent of the profile, saved together at the end.
    behavior.setCloseApplication(false);
    behavior.setWindowAllSpace(false);
    behavior.setOpenTabInsteadWindow(true);
    behavior.setRestoreWindowsAndTabs(true);
    behavior.setWarnCloseWindows(true);
    behavior.setOpenLinksIn(1);
    behavior.setOpenDefaultLinkInNewTab(true);
    behavior.setAutoRefreshTheViewOnLoad(true);
    behavior.setDontSendToPreviousPageOnDelete(false);
    behavior.setOpenAllLinksInCurrentTab(false);
    behavior.save();
}
