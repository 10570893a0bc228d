/*
 * Keeps a JSON dictionary loaded from disk as the source of the settings, with typed fields
 * derived from it beside it. Construction loads the dictionary, runs the shortcut hook and then
 * fills the fields; destruction writes the dictionary back. A setter changes the dictionary and,
 * where there is one, the matching field; a getter either looks its key up again or returns the
 * field. One non-recursive mutex guards the dictionary, so code holding it must not call
 * settings(), setValue or another method that locks. The desktop's hooks are called without the
 * mutex held.
 */
#include "logic/stores/KVSettingsManager.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/page/KVDockBadge.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVIcnsFile.h"
#include "logic/stores/KVJsonValue.h"
#include "logic/stores/KVManager.h"

#include <glib.h>

namespace {

// These strings are the file format. Several differ from the names of their constants, such as
// "showBookmark" and "autowindowColor"; changing one makes the value in existing files read as
// missing.
constexpr const char* mainUrlKey = "main_url";
// The semicolon is part of the stored key, so it has to stay for saved values to be found.
constexpr const char* openEmptyPageKey = "openEmptyPage;";
constexpr const char* downloadsKey = "downloads";
constexpr const char* alwaysPromptForSaveKey = "alwaysPromptForSave";
constexpr const char* refreshTimeIntervalKey = "refreshTimeInterval";
constexpr const char* windowOpacityKey = "windowOpacityKey";
constexpr const char* windowLevelKey = "windowLevelKey";
constexpr const char* windowShadowKey = "windowHasShadow";
constexpr const char* appearanceKey = "appearance";
constexpr const char* hideProgressBarKey = "hideProgressBar";
constexpr const char* hideTitleKey = "hideTitle";
constexpr const char* hidePreferencesKey = "hidePreferences";
constexpr const char* hideToolbarButtonKey = "hideToolbarButton";
constexpr const char* hideTitlebarKey = "hideTitlebar";
constexpr const char* hideTitleIconKey = "hideTitleIcon";
constexpr const char* tabCloseIconOnRightSideKey = "tabCloseIconOnRightSide";
constexpr const char* autoWindowColorKey = "autowindowColor";
constexpr const char* windowColorKey = "windowColor";
constexpr const char* fontNameKey = "fontName";
constexpr const char* fontSizeKey = "fontSize";
constexpr const char* allowCookiesKey = "allowCookies";
constexpr const char* enablePluginsKey = "enablePlugins";
constexpr const char* enableJavaScriptKey = "enableJavaScript";
// Spelling kept on purpose: stored settings files hold this key and its broadcast carries the name.
constexpr const char* blockPopupWindowKey = "blockPopupWindoww";
constexpr const char* blockAdsKey = "blockAds";
constexpr const char* selectNewTabKey = "selectNewTab";
constexpr const char* returnToPriorKey = "returnToPrior";
constexpr const char* confirmColseTabsKey = "confirmBeforeTabsClose";
constexpr const char* showBookmarkBarKey = "showBookmark";
constexpr const char* dockBadgeWebmailHostKey = "dockBadgeWebmailHost";
constexpr const char* dockBadgeSocialHostKey = "dockBadgeSocialHost";

// The largest values the loader passes as limits for these two settings. The cookie limit equals
// acceptMainDocumentDomain, the last enumerator of CookiePolicy, and has to move with that enum
// because the number is cast straight to it.
constexpr unsigned lastAppearance = 2;
constexpr unsigned lastCookiePolicy = 2;

// The shared store, created on the first call; `platform` is used only by that call, which
// learns in `created` that it was the one.
KVSettingsManager& sharedStore(KVSettingsManager::Platform&& platform, bool& created)
{
    // The lambda is evaluated only while the static is being initialised, which the language does
    // once even with several threads calling. On later calls `created` stays as the caller set it
    // and `platform` is not moved from. Being a static, the store is destroyed at normal program
    // exit, which saves it.
    static KVSettingsManager manager(KVSettingsManager::defaultPath(), [&] {
        created = true;
        return std::move(platform);
    }());
    return manager;
}

// Opacity is a fraction; anything else in the file cannot be meant and reads as missing.
std::optional<double> opacityFrom(const nlohmann::json& settings)
{
    auto value = KVJsonValue::number(settings, windowOpacityKey);
    // Both ends are allowed: 0 and 1 pass, while 1.5 logs the warning and reads as missing, which
    // windowOpacity() turns into 1.0.
    if (value && (*value < 0 || *value > 1)) {
        g_warning("\"%s\" holds %g, outside 0 to 1; using the default", windowOpacityKey, *value);
        return std::nullopt;
    }
    return value;
}

} // namespace

KVSettingsManager& KVSettingsManager::createSharedManager(Platform platform)
{
    bool created = false;
    KVSettingsManager& manager = sharedStore(std::move(platform), created);
    // The flag limits the warning to one per process, however often a late creation is tried.
    static std::once_flag told;
    if (!created)
        std::call_once(told, [] {
            g_warning("the shared settings were in use before the start-up created them; they keep the hooks they were "
                      "created with");
        });
    return manager;
}

KVSettingsManager& KVSettingsManager::sharedManager()
{
    // The flag is needed only to satisfy sharedStore; being first or not makes no difference to
    // this caller.
    bool created = false;
    return sharedStore({}, created);
}

std::string KVSettingsManager::defaultPath()
{
    return KVFileManager::getSettingsPath() + "/settings.json";
}

KVSettingsManager::KVSettingsManager(std::string path, Platform platform)
    : m_path(std::move(path))
    , m_platform(std::move(platform))
{
    // The order matters: loadValues derives the fields from the dictionary, so the file has to be
    // read first.
    loadSettings();
    registerShortCut();
    loadValues();
}

KVSettingsManager::~KVSettingsManager()
{
    // Each store writes its file when it goes away, also one made on an explicit path and also
    // when nothing was changed.
    saveSettings();
}

void KVSettingsManager::loadSettings()
{
    // The file is read before the lock is taken, so other threads wait only for the swap of the
    // dictionary.
    auto loaded = KVManager::loadObjectFile(m_path);
    // Only a file that could not be read at all is worth this line; an empty or moved-aside one
    // has been dealt with already.
    if (!loaded && loaded.error().code != 0)
        g_message("loadSettings2 %s", loaded.error().description.c_str());
    // The whole dictionary is replaced, and a failed load leaves an empty object. The derived
    // fields are not touched here; only the constructor follows up with loadValues, so a later
    // reload shows through the read-through getters alone.
    std::lock_guard guard(m_lock);
    m_settings = std::move(loaded).optional().value_or(nlohmann::json::object());
}

void KVSettingsManager::saveSettings()
{
    // The text is made under the lock and written after its release, so getters on other threads
    // do not wait for the disk. If serialising gives nothing, the file is left as it is.
    std::optional<std::string> bytes;
    {
        std::lock_guard guard(m_lock);
        bytes = KVManager::serialize(m_settings);
    }
    if (bytes)
        KVManager::writeSerialized(m_path, *bytes);
}

void KVSettingsManager::registerShortCut()
{
    // Calling an empty std::function throws, so each hook is tested before its call.
    if (m_platform.registerShortCut)
        m_platform.registerShortCut();
}

void KVSettingsManager::loadValues()
{
    // Works on a copy, because the hooks called below must not run under the lock and may
    // themselves ask this store for a value.
    nlohmann::json settings = this->settings();

    m_standardFont.reset();
    if (auto family = KVJsonValue::string(settings, fontNameKey)) {
        // An empty family name is refused before the hook is asked. Without a hook, a non-empty
        // name is accepted as it stands.
        bool exists = !family->empty() && (!m_platform.fontFamilyExists || m_platform.fontFamilyExists(*family));
        // A font stored without a size gets point size 0.
        if (exists)
            m_standardFont = KVFont { *family, KVJsonValue::number(settings, fontSizeKey).value_or(0) };
    }

    // Empty text is what setWindowColor stores for "no colour", so it reads back as none without
    // going through the parser.
    auto colorText = KVJsonValue::string(settings, windowColorKey).value_or("");
    m_windowColor = colorText.empty() ? std::nullopt : KVColor::fromText(colorText);

    m_hideTitle = KVJsonValue::truth(settings, hideTitleKey).value_or(false);
    m_hideTitleIcon = KVJsonValue::truth(settings, hideTitleIconKey).value_or(false);
    // These three keep the field's initial value when the key is missing. That matters for the
    // close icon, which starts as true; value_or(false) would move it to the other side.
    if (auto value = KVJsonValue::truth(settings, hideToolbarButtonKey))
        m_hideToolbarButton = *value;
    if (auto value = KVJsonValue::truth(settings, hideTitlebarKey))
        m_hideTitlebar = *value;
    if (auto value = KVJsonValue::truth(settings, tabCloseIconOnRightSideKey))
        m_tabCloseIconOnRightSide = *value;

    // A missing value becomes 0, which is acceptAll. The hook is called in that case too, so the
    // policy is applied at every construction and not only after a change.
    m_cookiesAllow = static_cast<CookiePolicy>(KVJsonValue::unsignedInteger(settings, allowCookiesKey, lastCookiePolicy).value_or(0));
    if (m_platform.applyCookiePolicy)
        m_platform.applyCookiePolicy(m_cookiesAllow);

    // From here on a missing key means false, JavaScript and plug-ins included; a new settings
    // file has them off until something sets them.
    m_enablePlugins = KVJsonValue::truth(settings, enablePluginsKey).value_or(false);
    m_enableJavaScript = KVJsonValue::truth(settings, enableJavaScriptKey).value_or(false);
    m_hideProgressBar = KVJsonValue::truth(settings, hideProgressBarKey).value_or(false);
    m_blockPopupWindow = KVJsonValue::truth(settings, blockPopupWindowKey).value_or(false);
    m_blockAds = KVJsonValue::truth(settings, blockAdsKey).value_or(false);
    m_alwaysPromptForSave = KVJsonValue::truth(settings, alwaysPromptForSaveKey).value_or(false);
    m_selectNewTab = KVJsonValue::truth(settings, selectNewTabKey).value_or(false);
    m_returnToPrior = KVJsonValue::truth(settings, returnToPriorKey).value_or(false);
    m_confirmColseTabs = KVJsonValue::truth(settings, confirmColseTabsKey).value_or(false);
    m_showBookmarkBar = KVJsonValue::truth(settings, showBookmarkBarKey).value_or(false);

    m_appearance = static_cast<unsigned>(KVJsonValue::unsignedInteger(settings, appearanceKey, lastAppearance).value_or(0));
    m_refreshTimeInterval = KVJsonValue::number(settings, refreshTimeIntervalKey).value_or(0);
    // This switch has no key in the file, so it starts as false on each load.
    m_isWindowColorSystem = false;
}

// Looks the key up under the lock and copies the result into the field, so the two agree after the
// read. The default applies when the lookup yields nothing.
bool KVSettingsManager::readThrough(const char* key, bool defaultValue, std::atomic<bool>& field)
{
    std::lock_guard guard(m_lock);
    field = KVJsonValue::truth(m_settings, key).value_or(defaultValue);
    return field;
}

double KVSettingsManager::windowOpacity()
{
    std::lock_guard guard(m_lock);
    // The range check happens here, on reading. setWindowOpacity stores the number it is given, so
    // a stored 1.5 comes back from this getter as 1.0.
    m_windowOpacity = opacityFrom(m_settings).value_or(1.0);
    return m_windowOpacity;
}

unsigned KVSettingsManager::windowLevel()
{
    std::lock_guard guard(m_lock);
    m_windowLevel = static_cast<unsigned>(KVJsonValue::unsignedInteger(m_settings, windowLevelKey).value_or(0));
    return m_windowLevel;
}

// The defaults given here equal the fields' initial values in the header: true for the shadow, the
// close icon's side and the automatic colour, false for the others. Change both together.
bool KVSettingsManager::windowShadow() { return readThrough(windowShadowKey, true, m_windowShadow); }
bool KVSettingsManager::hideTitle() { return readThrough(hideTitleKey, false, m_hideTitle); }
bool KVSettingsManager::hidePreferences() { return readThrough(hidePreferencesKey, false, m_hidePreferences); }
bool KVSettingsManager::hideToolbarButton() { return readThrough(hideToolbarButtonKey, false, m_hideToolbarButton); }
bool KVSettingsManager::hideTitlebar() { return readThrough(hideTitlebarKey, false, m_hideTitlebar); }
bool KVSettingsManager::hideTitleIcon() { return readThrough(hideTitleIconKey, false, m_hideTitleIcon); }
bool KVSettingsManager::tabCloseIconOnRightSide() { return readThrough(tabCloseIconOnRightSideKey, true, m_tabCloseIconOnRightSide); }
bool KVSettingsManager::autoWindowColor() { return readThrough(autoWindowColorKey, true, m_autoWindowColor); }

// Adds the key or replaces its value. The lock is released on return, so the setters below write
// their atomic field after it, as a separate step.
void KVSettingsManager::setValue(const char* key, nlohmann::json value)
{
    std::lock_guard guard(m_lock);
    m_settings[key] = std::move(value);
}

void KVSettingsManager::setWindowOpacity(double value) { setValue(windowOpacityKey, value); m_windowOpacity = value; }
void KVSettingsManager::setWindowLevel(unsigned value) { setValue(windowLevelKey, value); m_windowLevel = value; }
void KVSettingsManager::setWindowShadow(bool value) { setValue(windowShadowKey, value); m_windowShadow = value; }
void KVSettingsManager::setAppearance(unsigned value) { setValue(appearanceKey, value); m_appearance = value; }
void KVSettingsManager::setHideProgressBar(bool value) { setValue(hideProgressBarKey, value); m_hideProgressBar = value; }
void KVSettingsManager::setHideTitle(bool value) { setValue(hideTitleKey, value); m_hideTitle = value; }
void KVSettingsManager::setHidePreferences(bool value) { setValue(hidePreferencesKey, value); m_hidePreferences = value; }
void KVSettingsManager::setHideToolbarButton(bool value) { setValue(hideToolbarButtonKey, value); m_hideToolbarButton = value; }
void KVSettingsManager::setHideTitlebar(bool value) { setValue(hideTitlebarKey, value); m_hideTitlebar = value; }
void KVSettingsManager::setHideTitleIcon(bool value) { setValue(hideTitleIconKey, value); m_hideTitleIcon = value; }
void KVSettingsManager::setTabCloseIconOnRightSide(bool value) { setValue(tabCloseIconOnRightSideKey, value); m_tabCloseIconOnRightSide = value; }
void KVSettingsManager::setAutoWindowColor(bool value) { setValue(autoWindowColorKey, value); m_autoWindowColor = value; }
void KVSettingsManager::setEnablePlugins(bool value) { setValue(enablePluginsKey, value); m_enablePlugins = value; }
void KVSettingsManager::setEnableJavaScript(bool value) { setValue(enableJavaScriptKey, value); m_enableJavaScript = value; }
void KVSettingsManager::setBlockPopupWindow(bool value) { setValue(blockPopupWindowKey, value); m_blockPopupWindow = value; }
void KVSettingsManager::setBlockAds(bool value) { setValue(blockAdsKey, value); m_blockAds = value; }
void KVSettingsManager::setSelectNewTab(bool value) { setValue(selectNewTabKey, value); m_selectNewTab = value; }
void KVSettingsManager::setReturnToPrior(bool value) { setValue(returnToPriorKey, value); m_returnToPrior = value; }
void KVSettingsManager::setConfirmColseTabs(bool value) { setValue(confirmColseTabsKey, value); m_confirmColseTabs = value; }
void KVSettingsManager::setShowBookmarkBar(bool value) { setValue(showBookmarkBarKey, value); m_showBookmarkBar = value; }
void KVSettingsManager::setAlwaysPromptForSave(bool value) { setValue(alwaysPromptForSaveKey, value); m_alwaysPromptForSave = value; }
void KVSettingsManager::setRefreshTimeInterval(double value) { setValue(refreshTimeIntervalKey, value); m_refreshTimeInterval = value; }

// Takes effect at once through the hook, before any save. The hook runs after setValue has
// released the lock.
void KVSettingsManager::setCookiesAllow(CookiePolicy policy)
{
    setValue(allowCookiesKey, static_cast<unsigned>(policy));
    m_cookiesAllow = policy;
    if (m_platform.applyCookiePolicy)
        m_platform.applyCookiePolicy(policy);
}

// The font is one field but two keys, so both keys change under a single lock and a reader of the
// dictionary never meets a new family with an old size.
void KVSettingsManager::setStandardFont(const std::optional<KVFont>& font)
{
    std::lock_guard guard(m_lock);
    m_standardFont = font;
    if (font) {
        m_settings[fontNameKey] = font->familyName;
        m_settings[fontSizeKey] = font->pointSize;
    } else {
        // No font is the engine's default font, also after the next start.
        m_settings.erase(fontNameKey);
        m_settings.erase(fontSizeKey);
    }
}

// Depends on an earlier setIsWindowColorSystem: while that switch is on, the field takes the
// colour but the file gets empty text, so the colour is gone after the next start. A caller that
// wants the colour kept turns the switch off first.
void KVSettingsManager::setWindowColor(const std::optional<KVColor>& color)
{
    std::lock_guard guard(m_lock);
    m_windowColor = color;
    m_settings[windowColorKey] = m_isWindowColorSystem || !color ? std::string() : color->text();
}

std::optional<std::string> KVSettingsManager::getMainUrl()
{
    // Only the copy is made under the lock; parsing works on the local text.
    std::string text;
    {
        std::lock_guard guard(m_lock);
        text = KVJsonValue::string(m_settings, mainUrlKey).value_or("");
    }
    if (text.empty())
        return std::nullopt;
    if (text.rfind("http", 0) != 0)
        text = "https://" + text;
    KVGUri uri(g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr));
    if (!uri)
        return std::nullopt;
    // Returns the URI written out again by GLib, which can differ from the stored text;
    // mainUrlText gives the text unchanged.
    KVGChars normalised(g_uri_to_string(uri.get()));
    return std::string(normalised.get());
}

std::string KVSettingsManager::mainUrlText()
{
    std::lock_guard guard(m_lock);
    return KVJsonValue::string(m_settings, mainUrlKey).value_or("");
}

// Stores the text without checking it. Empty text is accepted and makes getMainUrl return none.
void KVSettingsManager::setUrl(const std::string& url)
{
    setValue(mainUrlKey, url);
}

bool KVSettingsManager::openEmptyPage()
{
    std::lock_guard guard(m_lock);
    return KVJsonValue::truth(m_settings, openEmptyPageKey).value_or(false);
}

void KVSettingsManager::setOpenEmptyPage(bool value)
{
    // Stored as the number 1 or 0 rather than a JSON boolean; openEmptyPage reads it back as a
    // truth value.
    setValue(openEmptyPageKey, value ? 1 : 0);
}

std::string KVSettingsManager::pathToDownloadsFolder()
{
    {
        // The inner block ends the lock before GLib is asked for the desktop's folder.
        std::lock_guard guard(m_lock);
        auto stored = KVJsonValue::string(m_settings, downloadsKey);
        if (stored && !stored->empty())
            return *stored;
    }
    // GLib owns this string, so it is not freed here. It is null when the desktop names no
    // download folder, and then "Downloads" under the home folder is used.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return downloads ? downloads : KVFileManager::homePath() + "/Downloads";
}

bool KVSettingsManager::downloadsFolderIsChosen()
{
    std::lock_guard guard(m_lock);
    // The same test as in pathToDownloadsFolder. The two must stay alike, or a fallback folder
    // would count as the user's choice.
    auto stored = KVJsonValue::string(m_settings, downloadsKey);
    return stored && !stored->empty();
}

void KVSettingsManager::setPathToDownloadFolder(const std::string& path)
{
    // An empty path is ignored, so this setter cannot bring back the default folder.
    if (!path.empty())
        setValue(downloadsKey, path);
}

std::string KVSettingsManager::dockBadgeWebmailHost()
{
    std::lock_guard guard(m_lock);
    // The default replaces only a missing value; value_or does not treat an empty string as
    // missing.
    return KVJsonValue::string(m_settings, dockBadgeWebmailHostKey).value_or(KVDockBadge::defaultWebmailHost);
}

std::string KVSettingsManager::dockBadgeSocialHost()
{
    std::lock_guard guard(m_lock);
    return KVJsonValue::string(m_settings, dockBadgeSocialHostKey).value_or(KVDockBadge::defaultSocialHost);
}

void KVSettingsManager::setDockBadgeWebmailHost(const std::string& host) { setValue(dockBadgeWebmailHostKey, host); }
void KVSettingsManager::setDockBadgeSocialHost(const std::string& host) { setValue(dockBadgeSocialHostKey, host); }

std::string KVSettingsManager::iconPath()
{
    return KVBundle::mainBundle().resourcePath() + "/AppIcon.icns";
}

bool KVSettingsManager::saveIconPng(const std::string& png, const std::string& path, KVError* error)
{
    // An empty image and a failed write both end in the general failure below. The precise cause
    // of a failed write goes to the log only; the caller gets code 2 with a fixed text.
    if (!png.empty()) {
        auto written = KVAtomicFile::write(path, KVIcnsFile::containerForPng(png), 0644);
        if (written) {
            g_message("AppIcon.icns created successfully.");
            return true;
        }
        g_warning("%s", written.error().description.c_str());
    }
    g_warning("Error writing to AppIcon.icns.");
    // The caller may pass null when it needs only the result. On success `error` is left
    // untouched.
    if (error)
        *error = KVError { KVError::koveDomain, 2, "Error creating icon." };
    return false;
}

nlohmann::json KVSettingsManager::settings() const
{
    // Returns a copy, so the caller can read it without the lock and does not see later changes.
    std::lock_guard guard(m_lock);
    return m_settings;
}
