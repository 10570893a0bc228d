#pragma once

#include "logic/stores/KVManager.h"

#include <cstdint>
#include <memory>
#include <utility>

class KVUserDefaults;

// The user's behaviour choices, "behavior.json" in the settings folder: how windows, tabs and links
// behave, menu-bar mode and its pop-over size, autofill, restoring, and a few page switches. Every
// save stamps "version" 1.1. Used on the main thread only.
class KVBehaviorManager : public KVManager {
public:
    static constexpr double currentVersion = 1.1;
    static constexpr unsigned defaultPopOverSide = 400;
    static constexpr unsigned smallestPopOverSide = 50;

    static KVBehaviorManager& sharedManager();
    static std::string defaultPath();

    KVBehaviorManager(std::string path, KVUserDefaults& userDefaults);

    bool closeApplication() const { return m_closeApplication; }
    bool windowAllSpace() const { return m_windowAllSpace; }
    bool openTabInsteadWindow() const { return m_openTabInsteadWindow; }
    bool openOtherAppInBackground() const { return m_openOtherAppInBackground; }
    bool openDefaultLinkInNewTab() const { return m_openDefaultLinkInNewTab; }
    bool autoRefreshTheViewOnLoad() const { return m_autoRefreshTheViewOnLoad; }
    bool autoFillandSavePassword() const { return m_autoFillandSavePassword; }
    bool restoreWindowsAndTabs() const { return m_restoreWindowsAndTabs; }
    bool warnCloseWindows() const { return m_warnCloseWindows; }
    bool statusBarMode() const { return m_statusBarMode; }
    bool mobileVersion() const { return m_mobileVersion; }
    bool grammerAndSpellCheckEnabled() const { return m_grammerAndSpellCheckEnabled; }
    bool dontSendToPreviousPageOnDelete() const { return m_dontSendToPreviousPageOnDelete; }
    bool openAllLinksInCurrentTab() const { return m_openAllLinksInCurrentTab; }
    unsigned openLinksIn() const { return m_openLinksIn; }
    unsigned popOverWidth() const { return m_popOverWidth; }
    unsigned popOverHeight() const { return m_popOverHeight; }
    std::pair<unsigned, unsigned> popOverSize() const { return { m_popOverWidth, m_popOverHeight }; }

    void setCloseApplication(bool value);
    void setWindowAllSpace(bool value);
    void setOpenTabInsteadWindow(bool value);
    // Also makes page-opened windows become tabs for the rest of the process, whatever the value;
    // the stored "openTabWindow" rules again after a restart.
    void setOpenOtherAppInBackground(bool value);
    void setOpenDefaultLinkInNewTab(bool value);
    void setAutoRefreshTheViewOnLoad(bool value);
    void setAutoFillandSavePassword(bool value);
    void setRestoreWindowsAndTabs(bool value);
    void setWarnCloseWindows(bool value);
    void setStatusBarMode(bool value);
    void setDontSendToPreviousPageOnDelete(bool value);
    void setOpenAllLinksInCurrentTab(bool value);
    void setOpenLinksIn(unsigned value);
    void setPopOverWidth(unsigned value);
    void setPopOverHeight(unsigned value);
    // Not stored: they last for this process.
    void setMobileVersion(bool value) { m_mobileVersion = value; }
    void setGrammerAndSpellCheckEnabled(bool value) { m_grammerAndSpellCheckEnabled = value; }
    // Kept in the user defaults, where the engine's own spell-checking switch lives.
    void setAutoCorrect(bool value);

    void save() override;

protected:
    void loadValues() override;
    void updateToNewFormat() override;

private:
    void store(const char* key, nlohmann::json value) { values()[key] = std::move(value); }

    KVUserDefaults& m_userDefaults;
    bool m_closeApplication = false;
    bool m_windowAllSpace = false;
    bool m_openTabInsteadWindow = false;
    bool m_openOtherAppInBackground = false;
    bool m_openDefaultLinkInNewTab = false;
    bool m_autoRefreshTheViewOnLoad = false;
    bool m_autoFillandSavePassword = true;
    bool m_restoreWindowsAndTabs = false;
    bool m_warnCloseWindows = false;
    bool m_statusBarMode = false;
    bool m_mobileVersion = false;
    bool m_grammerAndSpellCheckEnabled = false;
    bool m_dontSendToPreviousPageOnDelete = false;
    bool m_openAllLinksInCurrentTab = false;
    unsigned m_openLinksIn = 0;
    unsigned m_popOverWidth = defaultPopOverSide;
    unsigned m_popOverHeight = defaultPopOverSide;
};
