#pragma once

#include "logic/base/KVError.h"
#include "logic/stores/KVColor.h"
#include "logic/stores/KVFont.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The site's own settings, "settings.json" in the settings folder: the home URL, the windows'
// looks, the content switches, tab behaviour, the bookmark bar, downloads, the refresh interval and
// the page font. It has its own loading, saving and lock rather than KVManager's, because
// downloads read it from other threads.
//
// Setters change memory only: the caller saves when it is done, and the preferences announce
// changes themselves.
class KVSettingsManager {
public:
    enum class CookiePolicy : unsigned { acceptAll = 0, acceptNone = 1, acceptMainDocumentDomain = 2 };

    // What the store needs of the desktop. A hook left empty is skipped: every font counts as
    // installed, and neither the engine's cookies nor a hot key are touched.
    struct Platform {
        std::function<bool(const std::string& family)> fontFamilyExists;
        std::function<void(CookiePolicy)> applyCookiePolicy;
        std::function<void()> registerShortCut;
    };

    // The application's start-up creates the shared store with the desktop's hooks before anything
    // else asks for it; asked for first, the shared store has no desktop (tools, logic tests), and a
    // later creation keeps that one and says so in the log.
    static KVSettingsManager& createSharedManager(Platform platform);
    static KVSettingsManager& sharedManager();
    static std::string defaultPath();

    // A store on an explicit file: loads it, registers the shortcut and derives the fields.
    explicit KVSettingsManager(std::string path, Platform platform = {});
    ~KVSettingsManager();

    KVSettingsManager(const KVSettingsManager&) = delete;
    KVSettingsManager& operator=(const KVSettingsManager&) = delete;

    void loadSettings();
    void saveSettings();
    void registerShortCut();

    // Read-through getters: they look at the dictionary every time.
    double windowOpacity();
    unsigned windowLevel();
    bool windowShadow();
    bool hideTitle();
    bool hidePreferences();
    bool hideToolbarButton();
    bool hideTitlebar();
    bool hideTitleIcon();
    bool tabCloseIconOnRightSide();
    bool autoWindowColor();

    // Field getters: the value as loaded or last set.
    const std::optional<KVFont>& standardFont() const { return m_standardFont; }
    // None stands for the system's window background colour (also after a colour text that does
    // not parse).
    const std::optional<KVColor>& windowColor() const { return m_windowColor; }
    bool hideProgressBar() const { return m_hideProgressBar; }
    unsigned appearance() const { return m_appearance; }
    bool enablePlugins() const { return m_enablePlugins; }
    bool enableJavaScript() const { return m_enableJavaScript; }
    bool blockPopupWindow() const { return m_blockPopupWindow; }
    bool blockAds() const { return m_blockAds; }
    CookiePolicy cookiesAllow() const { return m_cookiesAllow; }
    bool selectNewTab() const { return m_selectNewTab; }
    bool returnToPrior() const { return m_returnToPrior; }
    bool confirmColseTabs() const { return m_confirmColseTabs; }
    bool showBookmarkBar() const { return m_showBookmarkBar; }
    bool isWindowColorSystem() const { return m_isWindowColorSystem; }
    double refreshTimeInterval() const { return m_refreshTimeInterval; }
    bool alwaysPromptForSave() const { return m_alwaysPromptForSave; }

    void setWindowOpacity(double value);
    void setWindowLevel(unsigned value);
    void setWindowShadow(bool value);
    void setAppearance(unsigned value);
    void setHideProgressBar(bool value);
    void setHideTitle(bool value);
    void setHidePreferences(bool value);
    void setHideToolbarButton(bool value);
    void setHideTitlebar(bool value);
    void setHideTitleIcon(bool value);
    void setTabCloseIconOnRightSide(bool value);
    void setAutoWindowColor(bool value);
    void setEnablePlugins(bool value);
    void setEnableJavaScript(bool value);
    void setBlockPopupWindow(bool value);
    void setBlockAds(bool value);
    void setSelectNewTab(bool value);
    void setReturnToPrior(bool value);
    void setConfirmColseTabs(bool value);
    void setShowBookmarkBar(bool value);
    void setAlwaysPromptForSave(bool value);
    void setRefreshTimeInterval(double value);
    void setCookiesAllow(CookiePolicy policy);
    void setStandardFont(const std::optional<KVFont>& font);
    void setWindowColor(const std::optional<KVColor>& color);
    void setIsWindowColorSystem(bool value) { m_isWindowColorSystem = value; }

    // The home URL: "main_url", with "https://" in front of text that does not begin with "http";
    // none when it is missing, empty or does not parse as a URL.
    std::optional<std::string> getMainUrl();
    // The home URL as the user wrote it; "" when none is stored.
    std::string mainUrlText();
    void setUrl(const std::string& url);
    bool openEmptyPage();
    void setOpenEmptyPage(bool value);
    std::string pathToDownloadsFolder();
    // The user chose the downloads folder (a non-empty "downloads" setting). Such a folder is never
    // made by a download when it is missing: the download fails instead, so a file never lands
    // somewhere the user did not pick (an unmounted disk's mount point, a mistyped path).
    bool downloadsFolderIsChosen();
    void setPathToDownloadFolder(const std::string& path);

    // Writes `png` (a 128x128 image) as the application icon file at `path`. The new file is
    // written aside and renamed over the old one, so a failed write keeps the old icon.
    static bool saveIconPng(const std::string& png, const std::string& path, KVError* error);
    static std::string iconPath();

    // The two sites whose pages the unread badge polls: "dockBadgeWebmailHost" (default
    // mail.google.com) and "dockBadgeSocialHost" (default www.facebook.com). Read through, so a
    // change reaches the next poll.
    std::string dockBadgeWebmailHost();
    std::string dockBadgeSocialHost();
    void setDockBadgeWebmailHost(const std::string& host);
    void setDockBadgeSocialHost(const std::string& host);

    nlohmann::json settings() const;
    const std::string& path() const { return m_path; }

private:
    void loadValues();
    void setValue(const char* key, nlohmann::json value);
    bool readThrough(const char* key, bool defaultValue, std::atomic<bool>& field);

    const std::string m_path;
    const Platform m_platform;
    mutable std::mutex m_lock;
    nlohmann::json m_settings = nlohmann::json::object();

    std::atomic<bool> m_windowShadow { true }, m_autoWindowColor { true }, m_hideTitle { false },
        m_hidePreferences { false }, m_hideTitlebar { false }, m_hideToolbarButton { false },
        m_hideProgressBar { false }, m_hideTitleIcon { false }, m_tabCloseIconOnRightSide { true },
        m_enablePlugins { false }, m_enableJavaScript { false }, m_blockPopupWindow { false }, m_blockAds { false },
        m_selectNewTab { false }, m_returnToPrior { false }, m_confirmColseTabs { false },
        m_showBookmarkBar { false }, m_isWindowColorSystem { false }, m_alwaysPromptForSave { false };
    std::atomic<double> m_windowOpacity { 1.0 }, m_refreshTimeInterval { 0 };
    std::atomic<unsigned> m_windowLevel { 0 }, m_appearance { 0 };
    std::atomic<CookiePolicy> m_cookiesAllow { CookiePolicy::acceptAll };
    std::optional<KVFont> m_standardFont;
    std::optional<KVColor> m_windowColor;
};
