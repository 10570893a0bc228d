#pragma once

#include "engine/page/KVScriptManager.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/shell/KVLaunchPlan.h"
#include "logic/stores/KVTarvoManager.h"
#include "shell/KVApplication.h"
#include "shell/KVApplicationDelegate.h"
#include "shell/KVApplicationServices.h"
#include "shell/KVDownloadCompleteNotifier.h"
#include "shell/KVLauncherEntry.h"
#include "shell/KVAutosaveTimer.h"
#include "shell/KVDialogQuestions.h"
#include "shell/KVDockMonitor.h"
#include "shell/KVMainWindowController.h"
#include "shell/KVStatusBarController.h"
#include "shell/preferences/KVUserScriptsWindowController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The root of the running program: it answers the application's life-cycle events, keeps the
// browser windows, restores them at start and saves them at the end, and carries the main menu's
// commands.
class KVSettingsTabViewController;

class AppDelegate : public KVApplicationDelegate {
public:
    AppDelegate();
    ~AppDelegate() override;

    static bool sandboxMode() { return true; }
    static std::optional<std::string> getTarvoUniqueID();
    static std::string appName();
    static std::string appTargetName();

    void setApplication(const Glib::RefPtr<KVApplication>& application) { m_application = application; }

    // Before the toolkit's own start-up: the services, and the first window's first page
    // (KVFirstPage) already loading, so the engine's web process starts while the window and its
    // menus are built; the window's first tab takes the page over.
    void startFirstPage();
    // The main interface: the first browser window, made before start-up runs.
    void loadMainInterface(KVApplication& application);

    // The open browser window controllers, in the order they were opened.
    const std::vector<KVMainWindowController*>& mainWindowControllers() const { return m_mainWindowControllers; }
    Gtk::Window* getTopWindow() const;
    KVMainWindowController* getTopMainController() const;
    std::vector<Gtk::Window*> getAllWindows() const;

    KVMainWindowController* createNewMainWindow();
    // A further window over the top window; its first tab adopts `controller` when one is given.
    KVMainWindowController* needCreateWindowForController(std::unique_ptr<KVWebViewController> controller);
    // Spelling kept on purpose: the callers know the method by this name.
    void restorWindowForKey(KVMainWindowController& controller, const std::optional<std::string>& key);
    void newWindowClick();
    bool windowShouldClose(KVMainWindowController& controller);
    void showWindowOnATopNotification();
    bool isHidden() const { return m_hidden; }
    // A window opened, closed, moved or resized, or one of its tabs did: what the restore store
    // would hold may have changed, so it is written again a few seconds later.
    void restorableStateChanged();

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    TerminateReply applicationShouldTerminate(TerminationSource source) override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopenHasVisibleWindows(bool hasVisibleWindows) override;
    void handleURLEventWithReplyEvent(const std::string& url) override;

    // Main menu commands.
    void newTabClick();
    void performCloseTabOrWindow() { closeTab(); }
    void closeTab();
    void reloadPage() { postToTopWindow(KVBroadcasts::reload); }
    void reloadPageIgnoringCache();
    // Only while the top page loads: stopping a page that has loaded would also cut the requests
    // its scripts keep open.
    void stopLoading();
    void printWebView() { postToTopWindow(KVBroadcasts::printPage); }
    void zoomIn() { postToTopWindow(KVBroadcasts::zoomIn); }
    void zoomOut() { postToTopWindow(KVBroadcasts::zoomOut); }
    void resetZoom() { postToTopWindow(KVBroadcasts::resetZoom); }
    void homeButtonClick();
    void backButtonClick();
    void forwardButtonClick();
    void goToNextTab();
    void goToPreviousTab();
    void toggleFullScreen();
    void showBookmarkBarClick();
    void addBookmarkClick();
    void removeBookmarkClick();
    void bookmarkClick(const std::string& name);
    void itemClick(const std::string& name);
    void clearHistoryAction();
    void emptyCacheClick();
    void requestMobileVersion();
    void requestDesktopVersion();
    void agentClick(const std::string& name);
    void setCustomAgent(const std::string& name);
    std::string currentAgentName() const;
    void showWindowToolbar();
    void toggleToolbar();
    // Open location: the top window's toolbar comes into view and its address field is edited.
    void editUrl();
    // The in-page find of the top window's selected view: the bar, and stepping through its matches.
    void searchClick();
    void searchNextClick();
    void searchPreviousClick();
    // Hides the browser windows, or minimises them where hiding would leave nothing on screen to
    // bring them back (KVHideDecision).
    void hideApplication();
    void terminate();
    // The dock monitor's start/cancel/stop command and its edit-selection command.
    void toggleDockMonitor();
    void editDockMonitor();
    KVDockMonitor& dockMonitor() { return m_dockMonitor; }

    // Tests answer the quit question instead of a person; none asks the person.
    void setQuitQuestion(std::function<bool()> question) { m_quitQuestion = std::move(question); }

    // Menu-bar (tray) mode. `fromCommand`: a menu command asked, rather than the start-up.
    void showAsStatusItem(bool fromCommand);
    void setupStatusBarIcon(KVMainWindowController& controller);
    void showPopUpBrowser(std::optional<std::pair<int, int>> where = std::nullopt);
    void showStatusBarMenu();
    void switchToNormalMode();
    // The preferences window over the front browser window; refused while an enterprise profile
    // hides the command.
    void showPreferences();
    // The preferences window on its about pane.
    void showAbout();
    // The README's user section in the default browser.
    void showHelp();
    // What an enterprise profile asks of the windows' menus and shadow (the hooks call these).
    void setHidePreferences(bool hide);
    void setFirstWindowShadow(bool shadow);
    KVSettingsTabViewController* preferencesWindow() { return m_preferences.get(); }
    // The user scripts and styles window, on that tab.
    void showUserScripts(KVUserScriptsWindowController::Tab tab);
    KVUserScriptsWindowController* userScriptsWindow() { return m_userScripts.get(); }
    // What applying an enterprise profile does to this application's windows and menus.
    KVTarvoManager::Hooks profileHooks();
    void activateAgain();
    void activateApp();
    // The tray mode's pieces while it lasts; none in regular mode.
    KVStatusBarController* statusBarController() { return m_statusBar.get(); }
    // Tests see the notice that the desktop has no tray instead of a person.
    void setTrayQuestions(KVUserQuestions& questions) { m_trayQuestions = &questions; }

private:
    void createServices();
    // What start-up does with the windows, as the behaviour settings stand.
    KVLaunchPlan::Plan launchPlan() const;
    std::optional<std::string> firstPageAddress(const KVLaunchPlan::Plan& plan) const;
    KVMainWindowController* addWindowController(Gtk::Application& application);
    // needCreateWindowForController, with the first tab joining `processPartner`'s web process when one is given.
    KVMainWindowController* createWindowOverTop(std::unique_ptr<KVWebViewController> controller, WebKitWebView* processPartner);
    void closeWindow(KVMainWindowController& controller);
    void postToTopWindow(const KVBroadcast<KVWindowCommand>& command);
    void placeAtDefaultFrame(KVMainWindowController& controller);
    bool ask(Gtk::Window* parent, const char* message, const char* detail);
    // The dock monitor's items of `controller`'s menu say what the monitor does now.
    void showDockMonitorState(KVMainWindowController& controller);
    KVStatusBarController& statusBar();
    void trayMissing();
    // Puts the open windows into the restore store the way the quit does, in one change.
    void storeRestoreState();
    void autosaveRestoreState();
    void setAutosaving(bool on);
    // The unread badge of the front window's page, on the application icon and the desktop's launcher.
    void startUnreadBadge();

    KVDialogQuestions m_questions;
    Glib::RefPtr<KVApplication> m_application;
    // Made before the first page, which the first window's tabs share them with.
    std::unique_ptr<KVApplicationServices> m_services;
    // The first page from the start of start-up until the first window's first tab takes it, and
    // the address it was sent to.
    std::unique_ptr<KVWebViewController> m_firstPage;
    std::optional<std::string> m_firstPageAddress;
    // Tells the desktop of every download that finishes, whichever window started it.
    std::unique_ptr<KVDownloadCompleteNotifier> m_downloadCompleteNotifier;
    // Made when launching has finished.
    std::unique_ptr<KVLauncherEntry> m_launcherEntry;
    std::unique_ptr<KVScriptManager> m_scriptManager;
    std::vector<std::unique_ptr<KVMainWindowController>> m_windowControllers;
    std::vector<KVMainWindowController*> m_mainWindowControllers;
    std::vector<KVNotificationCenter::Observation> m_observations;
    std::function<bool()> m_quitQuestion;
    bool m_hidden = false;
    // The frame an enterprise profile gives new windows; empty until it sets one.
    KVWindowFrame m_defaultFrame;
    // Menu items an enterprise profile shows or hides, for every window, later ones too.
    bool m_mobileDesktopItemsVisible = true;
    bool m_bookmarkItemsVisible = true;
    bool m_statusBarItemsVisible = true;
    bool m_preferencesHidden = false;
    bool m_userScriptStyleItemsVisible = true;
    // From the end of start-up to the quit, the stores the user fills while browsing are also
    // written a few seconds after they change, so a killed process loses only those seconds.
    bool m_autosaving = false;
    KVAutosaveTimer m_historyAutosave;
    KVAutosaveTimer m_bookmarksAutosave;
    KVAutosaveTimer m_restoreAutosave;
    // Made the first time it is asked for, and kept: it remembers its pane.
    std::unique_ptr<KVSettingsTabViewController> m_preferences;
    std::unique_ptr<KVUserScriptsWindowController> m_userScripts;
    // After the windows: it goes first and takes its overlay out of the window it lies over.
    KVDockMonitor m_dockMonitor;
    KVUserQuestions* m_trayQuestions = &m_questions;
    // Last, so it hands the borrowed content back before the windows go.
    std::unique_ptr<KVStatusBarController> m_statusBar;
};
