/*
 * Runs the application from start-up to quit: it builds the shared services, creates and owns the
 * main windows, brings back stored pages and frames, and carries out menu, tray and open-url
 * commands. A first page may start loading in startFirstPage before loadMainInterface makes a
 * window; applicationWillFinishLaunching then gives that page to the window's first tab, and
 * applicationDidFinishLaunching turns autosaving on. Commands look up the most recently focused
 * main window when they run and mostly do nothing without one. Choices that depend on settings are
 * made by the decide functions of the logic classes, and the code here acts on their answers. One
 * list owns the window controllers and a second holds those still open, so a closed window leaves
 * the second list before its controller is destroyed.
 */
#include "shell/AppDelegate.h"

#include "SitewrapBuildInfo.h"
#include "engine/browsing/AdsContentBlockRefresh.h"
#include "engine/browsing/KVContentBlocker.h"
#include "engine/browsing/KVNavigationPolicy.h"
#include "engine/browsing/KVWebManager.h"
#include "engine/page/KVNotificationHandler.h"
#include "logic/browsing/KVTypedAddress.h"
#include "logic/browsing/KVUserAgents.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/passwords/KVServiceFile.h"
#include "logic/passwords/KVServiceManager.h"
#include "logic/preferences/KVHelpPage.h"
#include "shell/preferences/KVAboutViewController.h"
#include "shell/preferences/KVSettingsTabViewController.h"
#include "logic/shell/KVCloseTabDecision.h"
#include "logic/shell/KVFirstPage.h"
#include "logic/shell/KVHideDecision.h"
#include "logic/shell/KVLaunchPlan.h"
#include "logic/shell/KVOpenURLDecision.h"
#include "logic/shell/KVQuitDecision.h"
#include "logic/shell/KVWindowCloseDecision.h"
#include "logic/shell/KVWindowPlacement.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVRestoreManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVTarvoManager.h"
#include "logic/stores/KVUpdateManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVApplicationIcon.h"
#include "shell/KVDockTile.h"
#include "shell/KVGlobalShortcut.h"

#include <algorithm>
#include <gdkmm/monitor.h>
#include <gdkmm/window.h>
#include <glib.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/messagedialog.h>
#include <mutex>

namespace {

KVTarvoManager::Size mainScreenSize()
{
    Gdk::Rectangle primary = KVMainWindowController::primaryMonitorGeometry();
    // The casts are needed because braces refuse to narrow a non-constant int to double.
    return { static_cast<double>(primary.get_width()), static_cast<double>(primary.get_height()) };
}

// Whether a frame shows on some monitor at all.
bool onSomeMonitor(const KVWindowFrame& frame)
{
    auto display = Gdk::Display::get_default();
    // Without a display there is nothing to compare with, and true keeps restorWindowForKey from
    // centring the window.
    if (!display)
        return true;
    Gdk::Rectangle primary = KVMainWindowController::primaryMonitorGeometry();
    for (int index = 0; index < display->get_n_monitors(); ++index) {
        Gdk::Rectangle geometry;
        display->get_monitor(index)->get_geometry(geometry);
        // Monitor origins are made relative to the primary monitor, like the frame they are
        // compared with. With the primary at x 1920 and this monitor at x 0, the x passed on is
        // -1920, so monitors left of or above the primary get negative offsets.
        auto monitor = KVWindowFrame::fromTopLeft(geometry.get_x() - primary.get_x(), geometry.get_y() - primary.get_y(),
                                                  geometry.get_width(), geometry.get_height(), primary.get_height());
        // One overlapping monitor is enough, so a window that is partly off screen still counts as
        // showing.
        if (frame.intersects(monitor))
            return true;
    }
    return false;
}

} // namespace

// The timers are only told here what to save. History and bookmarks reach theirs through the
// change handlers that setAutosaving installs, and the restore state goes through
// restorableStateChanged, which also waits for autosaving.
AppDelegate::AppDelegate()
    : m_historyAutosave([] { KVHistoryManager::sharedManager().saveInBackground(); })
    , m_bookmarksAutosave([] { KVBookmarksManager::sharedManager().saveInBackground(); })
    , m_restoreAutosave([this] { autosaveRestoreState(); })
    , m_dockMonitor([this] { return getTopMainController(); })
{
    // There is one dock monitor for all windows, so a change has to be shown in the menu of each
    // open one.
    m_dockMonitor.signalMenuChanged().connect([this] {
        for (KVMainWindowController* controller : m_mainWindowControllers)
            showDockMonitorState(*controller);
    });
}

AppDelegate::~AppDelegate()
{
    // The shared stores and the notification handler live on after this object. Their handlers and
    // pointers into it are taken back here, before the members they lead to are destroyed.
    setAutosaving(false);
    KVNotificationHandler::sharedHandler().setUserQuestions(nullptr);
    KVNotificationHandler::sharedHandler().setAllowList(nullptr);
}

std::optional<std::string> AppDelegate::getTarvoUniqueID()
{
    return KVBundle::mainBundle().uniqueID();
}

std::string AppDelegate::appName()
{
    // Enterprise builds are named by their profile, others by the target name in the bundle.
    // Start-up gives this name to GLib, and the tray notice shows it.
    return KVTarvoManager::enterpriseBuild() ? KVTarvoManager::appName() : appTargetName();
}

std::string AppDelegate::appTargetName()
{
    return KVBundle::mainBundle().targetName();
}

void AppDelegate::createServices()
{
    // Both startFirstPage and loadMainInterface call this. The second call has to find the same
    // services, since the page begun early already works with them.
    if (m_services)
        return;
    // What the engine asks, and its calls to bring the application forward, go to these dialogs.
    KVApplicationServices::Windows windows;
    windows.showWindowToolbar = [this] { showWindowToolbar(); };
    windows.openPDFInActiveWindow = [this](const std::string& path) {
        // The window is looked up when the PDF arrives, not when the services are built. Without a
        // window or a selected tab the file is not opened.
        KVMainWindowController* top = getTopMainController();
        if (KVWebViewController* selected = top ? top->tabController().selectedWebViewController() : nullptr)
            selected->openPDFInNewTabFilePath(path);
    };
    m_services = std::make_unique<KVApplicationServices>(m_questions, std::move(windows));
    // The handler receives bare pointers, which is why the destructor sets both back to null.
    KVNotificationHandler::sharedHandler().setUserQuestions(&m_questions);
    KVNotificationHandler::sharedHandler().setAllowList(&KVWhiteListManager::sharedManager());
}

// Worked out anew at each call instead of being stored, because an enterprise profile can change
// the behaviour settings between two calls during start-up.
KVLaunchPlan::Plan AppDelegate::launchPlan() const
{
    auto& behavior = KVBehaviorManager::sharedManager();
    return KVLaunchPlan::decide(behavior.statusBarMode(), KVTarvoManager::enterpriseBuild(), behavior.restoreWindowsAndTabs(),
                                behavior.openTabInsteadWindow());
}

std::optional<std::string> AppDelegate::firstPageAddress(const KVLaunchPlan::Plan& plan) const
{
    auto& settings = KVSettingsManager::sharedManager();
    auto& restore = KVRestoreManager::sharedManager();
    // Only the first stored window matters for the first page. With no stored window KVFirstPage
    // gets no addresses to restore and has the home address and the plan to go by.
    auto keys = restore.windowKeys();
    return KVFirstPage::address(plan, KVTypedAddress::homeUrl(settings.openEmptyPage(), settings.getMainUrl()),
                                keys.empty() ? std::nullopt : restore.getUrlsForKey(keys.front()));
}

void AppDelegate::startFirstPage()
{
    createServices();
    // The address is kept so that applicationWillFinishLaunching can tell whether the page begun
    // here is still the wanted one after a profile has been applied.
    m_firstPageAddress = firstPageAddress(launchPlan());
    // Without an address no page is started early, and the first tab is later created without one
    // to adopt.
    if (!m_firstPageAddress)
        return;
    // Set up as the first tab would set up its page; the tab adopts it as it stands.
    m_firstPage = std::make_unique<KVWebViewController>(m_services->browsing());
    m_firstPage->isRecentNewTab = true;
    m_firstPage->loadView();
    // A new tab's view stays hidden until its page commits, which tells the engine no size; this
    // one would then be laid out, and its load event fire, in a view of no size before its window
    // is up. It shows with its window instead, which comes well before the web process does.
    m_firstPage->webview()->widget().show();
    // The agent has to be set before the request is made, because the request already carries it
    // to the server.
    m_firstPage->setNewTabUserAgent();
    m_firstPage->loadRequest(*m_firstPageAddress);
}

void AppDelegate::loadMainInterface(KVApplication& application)
{
    // Has to come before addWindowController, which reads m_services without a check.
    createServices();
    m_downloadCompleteNotifier = std::make_unique<KVDownloadCompleteNotifier>();
    // The application lives until it is told to quit, also without windows.
    application.hold();
    addWindowController(application);
}

// Creates a controller and enters it in both lists, but neither adds a tab nor shows the window;
// the callers do that. The returned pointer is owned by m_windowControllers and is good until
// closeWindow has let the controller go.
KVMainWindowController* AppDelegate::addWindowController(Gtk::Application& application)
{
    // The name refers to a slot of the vector, so it must not be used after another window is
    // added, which may move the slots. The controller itself stays where it is, and so the bare
    // pointers in the second list remain valid.
    auto& controller = m_windowControllers.emplace_back(std::make_unique<KVMainWindowController>(application, *this, m_services->browsing()));
    m_mainWindowControllers.push_back(controller.get());
    // The menu switches are remembered in members because a profile may set them before this
    // window exists. Applying them here gives a later window the same menus as the earlier ones.
    controller->mainMenu().setMobileDesktopItemsVisible(m_mobileDesktopItemsVisible);
    controller->mainMenu().setBookmarkItemsVisible(m_bookmarkItemsVisible);
    controller->mainMenu().setStatusBarItemsVisible(m_statusBarItemsVisible);
    controller->mainMenu().setPreferencesItemVisible(!m_preferencesHidden);
    controller->mainMenu().setUserScriptStyleItemsVisible(m_userScriptStyleItemsVisible);
    showDockMonitorState(*controller);
    // The number of windows is part of the stored state, so a new one is a change to save.
    restorableStateChanged();
    return controller.get();
}

Gtk::Window* AppDelegate::getTopWindow() const
{
    KVMainWindowController* top = getTopMainController();
    return top ? &top->window() : nullptr;
}

// Finds the most recently focused main window. Windows that belong to no main controller, such as
// the preferences, are passed over, so a command given while one of them has the focus goes to the
// main window used last.
KVMainWindowController* AppDelegate::getTopMainController() const
{
    if (!m_application)
        return nullptr;
    // GTK keeps the application's windows most recently focused first.
    for (Gtk::Window* window : m_application->get_windows())
        for (KVMainWindowController* controller : m_mainWindowControllers)
            if (&controller->window() == window)
                return controller;
    return nullptr;
}

std::vector<Gtk::Window*> AppDelegate::getAllWindows() const
{
    std::vector<Gtk::Window*> windows;
    if (!m_application)
        return windows;
    // The outer loop follows GTK's list, so the result has the most recently focused window first,
    // whatever the order in which the windows were created.
    for (Gtk::Window* window : m_application->get_windows())
        for (KVMainWindowController* controller : m_mainWindowControllers)
            if (&controller->window() == window)
                windows.push_back(window);
    return windows;
}

// Makes a window with a first tab and asks for the focus with present. createWindowOverTop differs
// in taking the front window's frame and in only showing the new window.
KVMainWindowController* AppDelegate::createNewMainWindow()
{
    if (!m_application)
        return nullptr;
    KVMainWindowController* controller = addWindowController(*m_application.get());
    controller->createFirstTab();
    controller->window().show();
    controller->window().present();
    return controller;
}

KVMainWindowController* AppDelegate::needCreateWindowForController(std::unique_ptr<KVWebViewController> webViewController)
{
    // Passing null for the web view controller is allowed: the window then gets a fresh first tab
    // instead of adopting one.
    return createWindowOverTop(std::move(webViewController), nullptr);
}

KVMainWindowController* AppDelegate::createWindowOverTop(std::unique_ptr<KVWebViewController> webViewController, WebKitWebView* processPartner)
{
    if (!m_application)
        return nullptr;
    // Looked up before the new window is added, so that the frame taken is that of the window the
    // user was in.
    KVMainWindowController* top = getTopMainController();
    std::optional<KVWindowFrame> over;
    if (top)
        over = top->frame();
    KVMainWindowController* controller = addWindowController(*m_application.get());
    if (webViewController)
        controller->tabController().setWebViewControllerAlready(std::move(webViewController));
    // The ready-made page and the process partner are both handed over before createFirstTab,
    // since they are meant for the tab it makes. A null partner means that no process is to be
    // shared.
    controller->tabController().setFirstTabProcessPartner(processPartner);
    controller->createFirstTab();
    // An empty frame would give the new window no size, so the window then keeps the one it was
    // made with.
    if (over && !over->isEmpty())
        controller->setFrame(*over);
    controller->window().show();
    return controller;
}

// The fallback when no usable frame is stored. The creation tool build gets a size worked out from
// the screen and is centred; other builds take the full size of the primary monitor.
void AppDelegate::placeAtDefaultFrame(KVMainWindowController& controller)
{
    KVTarvoManager::Size screen = mainScreenSize();
    if (KVTarvoManager::tarvoCreationToolBuild()) {
        KVTarvoManager::Size size = KVTarvoManager::tarvoCreationToolWindowSize(screen);
        controller.setFrame({ 0, 0, size.width, size.height });
        controller.center();
        return;
    }
    controller.setFrame({ 0, 0, screen.width, screen.height });
}

// The hooks find their window when they are called, not when they are made, so they stay right as
// windows come and go. Those for a single window do nothing to it when none is found.
KVTarvoManager::Hooks AppDelegate::profileHooks()
{
    auto top = [this] { return getTopMainController(); };
    // The front of this list is the oldest window still open, while top is the one focused last.
    // With two windows open and the second focused, the floating and opacity hooks change the
    // first window, and the colour and title hooks the second.
    auto first = [this]() -> KVMainWindowController* { return m_mainWindowControllers.empty() ? nullptr : m_mainWindowControllers.front(); };
    KVTarvoManager::Hooks hooks;
    hooks.mainScreenSize = mainScreenSize;
    hooks.setFirstWindowFloating = [first](bool floating) {
        if (auto* controller = first())
            controller->window().set_keep_above(floating);
    };
    hooks.setFirstWindowOpacity = [first](double opacity) {
        if (auto* controller = first())
            controller->window().set_opacity(opacity);
    };
    hooks.setMainWindowColor = [top](const KVColor& color) {
        if (auto* controller = top())
            controller->applyWindowColor(color);
    };
    // The flag is dropped on purpose: the controller is only told to bring its title bar up to
    // date, and gets no value from here.
    auto redrawTitle = [top](bool) {
        if (auto* controller = top())
            controller->updateWindowTitlebar();
    };
    hooks.setMainWindowTitle = redrawTitle;
    hooks.setMainWindowTitleIcon = redrawTitle;
    hooks.setMainWindowTitleBar = [top](bool hidden) {
        if (auto* controller = top())
            controller->updateWindowTitlebar();
        // Posted whether or not there is a window, so listeners hear of the change in either case.
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::titlebarVisibilityChange, { hidden });
    };
    hooks.setMobileDesktopOption = [this](bool show) {
        m_mobileDesktopItemsVisible = show;
        for (KVMainWindowController* controller : m_mainWindowControllers)
            controller->mainMenu().setMobileDesktopItemsVisible(show);
    };
    hooks.setBookmark = [this](bool hide) {
        // The hook speaks of hiding while the member holds visibility, so the value is turned
        // round: true from the profile stores false and hides the items.
        m_bookmarkItemsVisible = !hide;
        for (KVMainWindowController* controller : m_mainWindowControllers)
            controller->mainMenu().setBookmarkItemsVisible(!hide);
    };
    hooks.setStausBarOption = [this](bool show) {
        m_statusBarItemsVisible = show;
        for (KVMainWindowController* controller : m_mainWindowControllers)
            controller->mainMenu().setStatusBarItemsVisible(show);
    };
    hooks.setHidePreferences = [this](bool hide) { setHidePreferences(hide); };
    hooks.setFirstWindowShadow = [this](bool shadow) { setFirstWindowShadow(shadow); };
    hooks.setUserScriptStyleOption = [this](bool show) {
        m_userScriptStyleItemsVisible = show;
        for (KVMainWindowController* controller : m_mainWindowControllers)
            controller->mainMenu().setUserScriptStyleItemsVisible(show);
    };
    hooks.setDefaultWindowSize = [this, top](KVTarvoManager::Size size) {
        // Kept for newWindowClick, which gives enterprise windows opened later the same size. The
        // origin 0, 0 has no lasting effect, because both users centre the window afterwards.
        m_defaultFrame = KVWindowFrame { 0, 0, size.width, size.height };
        if (auto* controller = top()) {
            controller->setFrame(m_defaultFrame);
            controller->center();
        }
    };
    return hooks;
}

void AppDelegate::restorWindowForKey(KVMainWindowController& controller, const std::optional<std::string>& key)
{
    auto& behavior = KVBehaviorManager::sharedManager();
    // A missing or empty key yields no frame text, and the store is not asked. KVWindowPlacement
    // then decides from the other settings alone.
    auto text = key && !key->empty() ? KVRestoreManager::sharedManager().windowsFrameString(*key) : std::nullopt;
    auto placement = KVWindowPlacement::decide(KVTarvoManager::enterpriseBuild(), behavior.mobileVersion(), behavior.windowAllSpace(), key, text);
    switch (placement.place) {
    case KVWindowPlacement::Place::leaveAsIs:
        return;
    case KVWindowPlacement::Place::mobileFrame:
        controller.setFrame(placement.frame);
        return;
    case KVWindowPlacement::Place::defaultFrame:
        placeAtDefaultFrame(controller);
        return;
    case KVWindowPlacement::Place::storedFrame:
        // A window no monitor shows would be lost to the user: it comes back on the primary monitor.
        controller.setFrame(placement.frame);
        // The frame is set before this test, so a window brought back from a monitor that is gone
        // has its stored size when it is centred.
        if (!onSomeMonitor(placement.frame))
            controller.center();
        return;
    }
}

void AppDelegate::applicationWillFinishLaunching()
{
    KVSettingsManager::sharedManager();
    // The desktop's name for this program in dialogs and notifications; GLib takes it once.
    static std::once_flag named;
    std::call_once(named, [] { Glib::set_application_name(appName()); });
    // The window comes from the list and not from getTopMainController, because at this point it
    // may not have been shown yet. Without a window the rest of start-up is skipped.
    KVMainWindowController* top = m_mainWindowControllers.empty() ? nullptr : m_mainWindowControllers.front();
    if (!top)
        return;
    // Hidden before any page or profile work, so that the window does not show briefly when the
    // application is to live in the tray.
    if (launchPlan().menuBarMode)
        top->window().hide();

    m_observations.push_back(KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::setCustomUserAgent, [this](const KVUserAgentName& agent) {
        setCustomAgent(agent.name);
    }));
    // Tells those already listening which agent this run starts with. The name comes from the
    // mobile setting and the last stored choice.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::changeUserAgent, { currentAgentName() });

    auto& restore = KVRestoreManager::sharedManager();
    // The early page has to be handed over before createFirstTab. When startFirstPage made none,
    // the tab sets up a page of its own.
    if (m_firstPage)
        top->tabController().setWebViewControllerAlready(std::move(m_firstPage));
    top->createFirstTab();
    // An enterprise profile acts on a window that already has its first tab.
    KVTarvoManager::createSharedManager(profileHooks());
    // An enterprise profile has just fixed the behaviour settings the plan follows.
    auto plan = launchPlan();
    if (plan.profileLooks)
        for (KVMainWindowController* controller : m_mainWindowControllers)
            controller->mainMenu().showToolbarItem().hide();

    // Comes after the profile has been applied, so that a profile's opacity is the one used when
    // the plan follows its looks; otherwise the user's setting counts.
    top->window().set_opacity(plan.profileLooks ? KVTarvoManager::alphaValue() : KVSettingsManager::sharedManager().windowOpacity());
    // The first key belongs to the window already there. The others are handled by the loop at the
    // end.
    auto keys = restore.windowKeys();
    // Placed in both modes: the tray mode hands the window back at this frame when it ends.
    restorWindowForKey(*top, keys.empty() ? std::nullopt : std::optional<std::string>(keys.front()));
    if (plan.menuBarMode) {
        // The tray pop-over takes over after start-up; until it exists the windows stay hidden.
        Glib::signal_idle().connect_once([this] { showAsStatusItem(false); });
        return;
    }

    top->window().show();
    // The first tab has been on its way to its page since start-up began, unless the plan has come
    // to another page since.
    bool firstTabLoading = m_firstPageAddress && m_firstPageAddress == firstPageAddress(plan);
    // The remembered address served only for the comparison above, so it is dropped once start-up
    // has used it.
    m_firstPageAddress.reset();
    // If a profile has changed the home page, the two addresses differ and goHome replaces the
    // page begun early. If they are equal, loading again would only start the same page twice.
    if (plan.firstWindow == KVLaunchPlan::FirstWindow::goHome) {
        if (!firstTabLoading)
            top->tabController().goHome();
    } else {
        // restoreUrls is told whether the first tab is already loading, so that it can leave that
        // page alone and see to the remaining addresses.
        top->tabController().restoreUrls(keys.empty() ? std::nullopt : restore.getUrlsForKey(keys.front()), firstTabLoading);
    }
    if (plan.furtherKeys == KVLaunchPlan::FurtherKeys::ignore)
        return;
    // Starts at 1 because key 0 was restored above. With three stored keys, asTabsOfFrontWindow
    // adds the pages of keys 1 and 2 to the front window, and otherwise two more windows open,
    // each at its own stored frame. Autosaving is not on before applicationDidFinishLaunching, so
    // the windows added here do not overwrite the stored state while it is being read.
    for (size_t index = 1; index < keys.size(); ++index) {
        KVMainWindowController* target = nullptr;
        if (plan.furtherKeys == KVLaunchPlan::FurtherKeys::asTabsOfFrontWindow) {
            // GTK may not yet name a main window as the front one, in which case the first window
            // takes the tabs.
            target = getTopMainController() ? getTopMainController() : top;
            target->tabController().addNewTab();
        } else {
            target = needCreateWindowForController(nullptr);
            restorWindowForKey(*target, keys[index]);
        }
        target->tabController().restoreUrls(restore.getUrlsForKey(keys[index]));
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    const KVBundle& bundle = KVBundle::mainBundle();
    // Run from the build tree there is no bundle an updater could replace.
    if (bundle.isBundle())
        KVUpdateManager::sharedManager().addUpdatePath(bundle.bundlePath());
    // The session bus starts the credential service from this file; a moved bundle would leave it
    // naming a binary that is gone.
    KVServiceManager::ensureServiceFile(KVServiceFile::helperBesideExecutable());
    // Nothing is fetched for ad blocking while it is off.
    m_observations.push_back(AdsContentBlockRefresh::refreshWhileBlocking([] { return KVSettingsManager::sharedManager().blockAds(); },
                                                                          AdsContentBlockRefresh::refreshURL(),
                                                                          [](const std::optional<std::string>& path, const std::optional<KVError>& error) {
                                                                              // The outcome is logged both ways, but the content
                                                                              // blocker changes its list only after a download
                                                                              // without an error. A failed one leaves the current
                                                                              // list in use.
                                                                              AdsContentBlockRefresh::logStatus(path, error);
                                                                              // A fresh copy replaces the list in the background.
                                                                              if (!error)
                                                                                  KVContentBlocker::sharedBlocker().useDownloadedCopy();
                                                                          }));
    m_observations.push_back(KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::showWindow, [this] { showWindowOnATopNotification(); }));
    KVApplicationIcon::applyStoredIcon(KVSettingsManager::iconPath());
    if (KVMainWindowController* top = getTopMainController())
        top->updateWindowTitlebar();
    // Turned on only now, so that creating and filling windows during start-up could not replace
    // the stored state half way. It has to come before the call below, which does nothing while
    // autosaving is off.
    setAutosaving(true);
    // Start-up may already have placed or filled the windows differently from the stored ones.
    restorableStateChanged();
    startUnreadBadge();
}

void AppDelegate::startUnreadBadge()
{
    if (m_application && m_application->is_registered() && !m_application->is_remote())
        m_launcherEntry = std::make_unique<KVLauncherEntry>(m_application->get_dbus_connection()->gobj(),
                                                            g_application_get_application_id(G_APPLICATION(m_application->gobj())), KVDockTile::shared());
    KVScriptManager::Delegate delegate;
    delegate.currentWebViewController = [this]() -> KVWebViewController* {
        // Asked for anew each time, so the script manager follows the user from window to window
        // and tab to tab. It gets null when no main window is found.
        KVMainWindowController* top = getTopMainController();
        return top ? top->tabController().selectedWebViewController() : nullptr;
    };
    delegate.setBadgeValue = [](const std::string& text) { KVDockTile::shared().setBadgeLabel(text); };
    delegate.postNotification = [](const KVWebNotification& notification) {
        KVNotificationHandler::sharedHandler().postNotification(notification);
    };
    m_scriptManager = std::make_unique<KVScriptManager>(KVSettingsManager::sharedManager(), KVUserDefaults::standardUserDefaults(),
                                                        std::move(delegate));
    m_scriptManager->setup();
}

void AppDelegate::setAutosaving(bool on)
{
    // Asking for the present state is harmless, which lets both applicationWillTerminate and the
    // destructor turn autosaving off.
    if (on == m_autosaving)
        return;
    m_autosaving = on;
    // The stores outlive this delegate: their handlers go with the autosaving.
    KVHistoryManager::sharedManager().setChangeHandler(on ? std::function<void()>([this] { m_historyAutosave.changed(); }) : nullptr);
    KVBookmarksManager::sharedManager().setChangeHandler(on ? std::function<void()>([this] { m_bookmarksAutosave.changed(); }) : nullptr);
    // Cancelling drops saves that are still waiting without writing them. Code that turns
    // autosaving off and wants the latest changes kept has to save them itself, as
    // applicationWillTerminate does.
    if (!on)
        for (KVAutosaveTimer* timer : { &m_historyAutosave, &m_bookmarksAutosave, &m_restoreAutosave })
            timer->cancel();
}

void AppDelegate::restorableStateChanged()
{
    // Changes made before autosaving is on are ignored here, so callers may report them at any
    // time, start-up included.
    if (m_autosaving)
        m_restoreAutosave.changed();
}

// Brings the restore store up to date in memory only; writing it out is left to the caller. With
// restoring on, the pages and frame of every open window are stored. With it off, only the frame
// of one window is kept, so that the next start can place its window.
void AppDelegate::storeRestoreState()
{
    auto& restore = KVRestoreManager::sharedManager();
    restore.changeTogether([&] {
        if (KVBehaviorManager::sharedManager().restoreWindowsAndTabs()) {
            // Cleared first so that windows closed since the last time leave nothing behind. If
            // three windows were stored and two are open now, the keys for 0 and 1 are written
            // again and the one for 2 is gone.
            restore.clear();
            for (size_t index = 0; index < m_mainWindowControllers.size(); ++index) {
                KVMainWindowController& controller = *m_mainWindowControllers[index];
                // The key follows the window's place in the list and not the window. When the
                // first of three windows closes, the second is stored under index 0 from then on.
                std::string key = KVRestoreManager::windowKey(index);
                restore.addUrlsForKey(controller.tabController().getOpenedUrls(), key);
                restore.setWindowFrameStringForKey(controller.frame().toString(), key);
            }
            return;
        }
        KVMainWindowController* top = getTopMainController();
        // There may be windows although none is found as the front one; the oldest then supplies
        // the frame.
        if (!top && !m_mainWindowControllers.empty())
            top = m_mainWindowControllers.front();
        // Only the frame under index 0 is replaced, and addresses already in the store are left as
        // they are.
        if (top)
            restore.setWindowFrameStringForKey(top->frame().toString(), KVRestoreManager::windowKey(0));
    });
}

void AppDelegate::autosaveRestoreState()
{
    auto& restore = KVRestoreManager::sharedManager();
    // This has to be a copy taken beforehand, because storeRestoreState changes the store in place
    // and the comparison needs the earlier content.
    nlohmann::json before = restore.json();
    storeRestoreState();
    // Focus changes and moves back to where a window was need no write.
    if (restore.json() != before)
        restore.saveInBackground();
}

// Brings the application back into view, in the tray mode by opening its pop-over. Otherwise
// hidden windows return and the front one is raised.
void AppDelegate::showWindowOnATopNotification()
{
    // The pop-over takes precedence over ordinary windows, and one that is already open is left as
    // it is.
    if (m_statusBar && m_statusBar->browserPopOver()) {
        if (!m_statusBar->browserPopOver()->get_visible())
            showPopUpBrowser();
        return;
    }
    if (m_hidden) {
        m_hidden = false;
        for (KVMainWindowController* controller : m_mainWindowControllers) {
            // hideApplication either hides or iconifies, so both are undone here without asking
            // which was used.
            controller->window().show();
            controller->window().deiconify();
        }
    }
    // Brought to the front without taking the keyboard focus.
    if (KVMainWindowController* top = getTopMainController()) {
        top->window().show();
        // A GTK window has no GDK window until it is realized, hence the check.
        if (auto window = top->window().get_window())
            window->raise();
    }
}

// Asks whether to quit and returns true only for the Quit button. While the dialog is up, run
// keeps handling events in a loop of its own, so timers and other callbacks go on and may change
// state before the answer comes.
bool AppDelegate::ask(Gtk::Window* parent, const char* message, const char* detail)
{
    // A question set from outside takes the place of the dialog, and its answer is used as it is.
    if (m_quitQuestion)
        return m_quitQuestion();
    Gtk::MessageDialog alert(message, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
    if (parent)
        alert.set_transient_for(*parent);
    alert.set_secondary_text(detail);
    alert.add_button("Cancel", Gtk::RESPONSE_CANCEL);
    alert.add_button("Quit", Gtk::RESPONSE_OK);
    alert.set_default_response(Gtk::RESPONSE_OK);
    // Escape or closing the dialog gives a response other than OK, so it counts as a cancel.
    return alert.run() == Gtk::RESPONSE_OK;
}

KVApplicationDelegate::TerminateReply AppDelegate::applicationShouldTerminate(TerminationSource source)
{
    // The count covers all windows the application knows, not just the main ones, and is 0 without
    // an application. Whether a signal caused the quit is passed on as well, since nobody may be
    // there to answer a question.
    auto answer = KVQuitDecision::decide(source == TerminationSource::signal, KVBehaviorManager::sharedManager().warnCloseWindows(),
                                         m_application ? m_application->get_windows().size() : 0);
    if (answer == KVQuitDecision::Answer::quitNow)
        return TerminateReply::terminateNow;
    return ask(getTopWindow(), "Are you sure you want to quit?", "Quitting will close all Windows and Tabs.")
        ? TerminateReply::terminateNow
        : TerminateReply::terminateCancel;
}

void AppDelegate::applicationWillTerminate()
{
    // The saves below hold everything a pending background save would have written.
    setAutosaving(false);
    // The saves from here on are the direct ones and not saveInBackground, as the process is about
    // to end and a background write might not finish.
    KVSettingsManager::sharedManager().saveSettings();
    // Has to come before the save below, which writes what the store holds at that moment.
    storeRestoreState();
    KVRestoreManager::sharedManager().save();
    KVHistoryManager::sharedManager().save();
    KVBookmarksManager::sharedManager().save();
    // Running downloads stop with what a resume needs, kept for the next start.
    if (m_services)
        m_services->downloadQueue().shutdown();
}

// Answers a second launch by showing something in every case: the pop-over, the hidden windows,
// the front window or a new one. It returns true on all paths, as the request has then been dealt
// with here.
bool AppDelegate::applicationShouldHandleReopenHasVisibleWindows(bool hasVisibleWindows)
{
    g_message("%s", "applicationShouldHandleReopen:hasVisibleWindows:");
    // In the tray mode a second launch opens the pop-over, where the site lives.
    if (m_statusBar && m_statusBar->browserPopOver()) {
        if (!m_statusBar->browserPopOver()->get_visible())
            showPopUpBrowser();
        return true;
    }
    // A hidden application comes back with the windows it had.
    if (m_hidden && !m_mainWindowControllers.empty()) {
        showWindowOnATopNotification();
        // showWindowOnATopNotification raises the window without the keyboard focus. Here the user
        // has started the application again, so present asks for the focus too.
        if (KVMainWindowController* top = getTopMainController())
            top->window().present();
        return true;
    }
    if (KVMainWindowController* top = getTopMainController(); hasVisibleWindows && top)
        top->window().present();
    else
        newWindowClick();
    return true;
}

void AppDelegate::newWindowClick()
{
    // With a window already open the new one begins at its frame. Without one there is nothing to
    // copy, and createNewMainWindow is used.
    KVMainWindowController* controller = getTopMainController() ? needCreateWindowForController(nullptr) : createNewMainWindow();
    if (!controller)
        return;
    controller->tabController().goHome();
    controller->window().set_opacity(KVSettingsManager::sharedManager().windowOpacity());
    if (KVTarvoManager::enterpriseBuild()) {
        // m_defaultFrame is empty until a profile has set a default size; the window then keeps
        // its present size and is only centred.
        if (!m_defaultFrame.isEmpty())
            controller->setFrame(m_defaultFrame);
        controller->center();
    } else {
        auto keys = KVRestoreManager::sharedManager().windowKeys();
        // Takes the frame stored for the first window, or the placement chosen for a missing key
        // when nothing is stored.
        restorWindowForKey(*controller, keys.empty() ? std::nullopt : std::optional<std::string>(keys.front()));
    }
    controller->window().present();
}

void AppDelegate::handleURLEventWithReplyEvent(const std::string& url)
{
    g_message("event: %s", "open-url");
    g_message("url = %s", url.c_str());
    KVMainWindowController* top = getTopMainController();
    auto decision = KVOpenURLDecision::decide(KVBehaviorManager::sharedManager().openLinksIn(), top != nullptr, m_hidden);
    // The new window becomes the target, so the cases below that use the front window have one to
    // work with.
    if (decision.makeWindowFirst)
        top = createNewMainWindow();
    switch (decision.place) {
    case KVOpenURLDecision::Place::nothing:
        return;
    case KVOpenURLDecision::Place::newWindow:
        // The page shows sooner in a web process that already runs than in one started for it, and
        // the site is the same one the front window shows.
        if (KVMainWindowController* window = createWindowOverTop(nullptr, top ? top->tabController().webViewToShareProcessWith() : nullptr))
            window->tabController().restoreUrls(std::vector<std::string> { url });
        break;
    case KVOpenURLDecision::Place::newTabOfFrontWindow:
        top->tabController().addNewTab();
        top->tabController().openUrl(url);
        break;
    case KVOpenURLDecision::Place::currentTab:
        top->tabController().openUrl(url);
        break;
    }
    // Comes last, so that the address has already been handed to its tab when the hidden windows
    // return.
    if (decision.showHiddenApplication)
        showWindowOnATopNotification();
}

// The answer is false on every path, even when the window closes: closeWindow hides it and lets
// the controller go by itself, which leaves the caller nothing to close.
bool AppDelegate::windowShouldClose(KVMainWindowController& controller)
{
    // A list size of 1 means that this is the last open window. The number of tabs is passed too,
    // because it bears on whether to ask.
    auto action = KVWindowCloseDecision::decide(m_mainWindowControllers.size() == 1, KVBehaviorManager::sharedManager().closeApplication(),
                                                KVSettingsManager::sharedManager().confirmColseTabs(),
                                                controller.tabController().tabsCount());
    if (action == KVWindowCloseDecision::Action::hideApplication) {
        hideApplication();
        return false;
    }
    // The dialog belongs to the window being closed, which need not be the front one. A refusal
    // leaves the window open with its tabs.
    if (action == KVWindowCloseDecision::Action::askThenClose
        && !ask(&controller.window(), "Are you sure you want to quit?", "Quiting will close all Windows and Tabs."))
        return false;
    closeWindow(controller);
    return false;
}

void AppDelegate::closeWindow(KVMainWindowController& controller)
{
    // Taken off the open list first, so that no command or menu update reaches the window any more
    // and the saved state below no longer counts it. The controller stays alive in
    // m_windowControllers for now.
    std::erase(m_mainWindowControllers, &controller);
    controller.window().hide();
    restorableStateChanged();
    // The controller goes once the close click that led here has finished.
    Glib::signal_idle().connect_once([this, &controller] {
        // Removing the owning pointer destroys the controller. It is found by address because
        // positions may have shifted when other windows were opened or closed in the meantime.
        std::erase_if(m_windowControllers, [&controller](const auto& owned) { return owned.get() == &controller; });
    });
}

void AppDelegate::hideApplication()
{
    // Remembered so that a second launch or an opened link knows to bring these windows back
    // instead of making new ones.
    m_hidden = true;
    auto way = KVHideDecision::wayToHide(KVBehaviorManager::sharedManager().statusBarMode());
    for (KVMainWindowController* controller : m_mainWindowControllers) {
        if (way == KVHideDecision::Way::hideWindows)
            controller->window().hide();
        else
            controller->window().iconify();
    }
}

void AppDelegate::terminate()
{
    // The source marks this as the user's wish, which applicationShouldTerminate tells apart from
    // a signal.
    if (m_application)
        m_application->terminate(TerminationSource::user);
}

void AppDelegate::toggleDockMonitor()
{
    m_dockMonitor.toggleDockMonitor();
}

void AppDelegate::editDockMonitor()
{
    m_dockMonitor.editDockMonitor();
}

// Called for a new window and again whenever the monitor reports a menu change, so title and
// visibility are read afresh each time.
void AppDelegate::showDockMonitorState(KVMainWindowController& controller)
{
    controller.mainMenu().setDockMonitorTitle(m_dockMonitor.dockMonitorTitle());
    controller.mainMenu().setEditDockMonitorItemVisible(m_dockMonitor.editItemVisible());
}

void AppDelegate::postToTopWindow(const KVBroadcast<KVWindowCommand>& command)
{
    // The command carries the front window, by which listeners can tell whether it is meant for
    // them. The pointer is null when there is none.
    KVNotificationCenter::defaultCenter().post(command, { getTopWindow() });
}

void AppDelegate::newTabClick()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().addNewTab();
}

void AppDelegate::closeTab()
{
    KVMainWindowController* top = getTopMainController();
    if (!top)
        return;
    KVTabViewController& tabs = top->tabController();
    // The number of tabs and the close setting together choose what happens, so closing a tab can
    // also hide the application or close the window.
    switch (KVCloseTabDecision::decide(tabs.tabsCount(), KVBehaviorManager::sharedManager().closeApplication())) {
    case KVCloseTabDecision::Action::removeTab:
        tabs.removeCurrentTab();
        break;
    case KVCloseTabDecision::Action::removeTabAndHideToolbar:
        tabs.removeCurrentTab();
        tabs.hideToolbar();
        break;
    case KVCloseTabDecision::Action::hideApplication:
        hideApplication();
        break;
    case KVCloseTabDecision::Action::closeWindow:
        // Goes straight to closeWindow and so skips the question that windowShouldClose may ask.
        closeWindow(*top);
        break;
    }
}

void AppDelegate::homeButtonClick()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().goHome();
}

void AppDelegate::backButtonClick()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().goBack();
}

void AppDelegate::forwardButtonClick()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().goForward();
}

void AppDelegate::reloadPageIgnoringCache()
{
    if (KVMainWindowController* top = getTopMainController())
        if (KVWebViewController* page = top->tabController().selectedWebViewController())
            page->refreshIgnoringCache();
}

void AppDelegate::stopLoading()
{
    KVMainWindowController* top = getTopMainController();
    KVWebViewController* page = top ? top->tabController().selectedWebViewController() : nullptr;
    // An Escape the page left alone closes the find bar first, wherever the keyboard is in the tab.
    if (page && page->search().findTextMode()) {
        page->search().searchDoneAction();
        return;
    }
    // The command goes out only while the page is loading; otherwise Escape has no effect here.
    // The view is checked as well, since the page may not have one.
    if (page && page->webview() && page->webview()->isLoading())
        postToTopWindow(KVBroadcasts::stop);
}

void AppDelegate::goToNextTab()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().selectNextTab();
}

void AppDelegate::goToPreviousTab()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().selectPreviousTab();
}

void AppDelegate::toggleFullScreen()
{
    KVMainWindowController* top = getTopMainController();
    if (!top)
        return;
    // The state is read from GDK instead of a flag kept here, so it is also right after the window
    // manager has changed it. A window not yet realized counts as not full screen.
    auto window = top->window().get_window();
    if (window && (window->get_state() & Gdk::WINDOW_STATE_FULLSCREEN))
        top->window().unfullscreen();
    else
        top->window().fullscreen();
}

void AppDelegate::showBookmarkBarClick()
{
    auto& settings = KVSettingsManager::sharedManager();
    // The setting is changed before the menus and the broadcast, so whoever reads it in response
    // finds the new value.
    settings.setShowBookmarkBar(!settings.showBookmarkBar());
    for (KVMainWindowController* controller : m_mainWindowControllers)
        controller->mainMenu().setBookmarkTitle(settings.showBookmarkBar());
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::showBookmark);
}

void AppDelegate::addBookmarkClick()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().addBookmarkClick();
}

void AppDelegate::removeBookmarkClick()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().removeBookmarkClick();
}

void AppDelegate::bookmarkClick(const std::string& name)
{
    // The menu passes only a name, and the address is looked up when the item is chosen. itemClick
    // does the same with the history.
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().openUrl(KVBookmarksManager::sharedManager().getUrlByName(name));
}

void AppDelegate::itemClick(const std::string& name)
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().openUrl(KVHistoryManager::sharedManager().getUrlByName(name));
}

void AppDelegate::clearHistoryAction()
{
    KVHistoryManager::sharedManager().clearHistory();
}

void AppDelegate::emptyCacheClick()
{
    KVWebManager::sharedManager().clearCache();
}

void AppDelegate::requestMobileVersion()
{
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::requestMobileVersion);
}

void AppDelegate::requestDesktopVersion()
{
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::requestDesktopVersion);
}

std::string AppDelegate::currentAgentName() const
{
    return KVUserAgents::agentNameForNewView(KVBehaviorManager::sharedManager().mobileVersion(),
                                             KVUserDefaults::standardUserDefaults().stringForKey(KVUserAgents::lastUserAgentDefaultsKey));
}

void AppDelegate::agentClick(const std::string& name)
{
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::changeUserAgent, { name });
    // Stored so that currentAgentName can offer the same agent at the next start.
    KVUserDefaults::standardUserDefaults().setObjectForKey(name, KVUserAgents::lastUserAgentDefaultsKey);
}

void AppDelegate::setCustomAgent(const std::string& name)
{
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::changeUserAgent, { name });
    // Pages get the given name in any case, but only one found among the known agents is stored.
    // For another name the safariMac entry is stored instead, so the next start begins with an
    // agent that exists.
    bool known = KVWebManager::sharedManager().userAgents().count(name) > 0;
    KVUserDefaults::standardUserDefaults().setObjectForKey(known ? name : std::string(KVUserAgents::safariMac),
                                                           KVUserAgents::lastUserAgentDefaultsKey);
}

void AppDelegate::showWindowToolbar()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().showToolbar();
}

void AppDelegate::editUrl()
{
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().touchOpenUrl();
}

void AppDelegate::searchClick()
{
    if (KVMainWindowController* top = getTopMainController())
        if (KVWebViewController* page = top->tabController().selectedWebViewController())
            page->search().biginSearch();
}

void AppDelegate::searchNextClick()
{
    if (KVMainWindowController* top = getTopMainController())
        if (KVWebViewController* page = top->tabController().selectedWebViewController())
            page->search().searchNextAction();
}

void AppDelegate::searchPreviousClick()
{
    if (KVMainWindowController* top = getTopMainController())
        if (KVWebViewController* page = top->tabController().selectedWebViewController())
            page->search().searchPreviousAction();
}

void AppDelegate::toggleToolbar()
{
    KVMainWindowController* top = getTopMainController();
    if (!top)
        return;
    if (top->toolbarVisible())
        top->tabController().hideToolbar();
    else
        top->tabController().showToolbar();
}

// Creates the controller on first use. Code that only wants to know whether there is one tests
// m_statusBar directly, since calling this would create it.
KVStatusBarController& AppDelegate::statusBar()
{
    if (!m_statusBar) {
        // Null when there is no application or it has no bus connection, and it is passed on like
        // that.
        GDBusConnection* connection = m_application && m_application->get_dbus_connection() ? m_application->get_dbus_connection()->gobj() : nullptr;
        KVStatusBarController::Application application;
        application.topMainController = [this] { return getTopMainController(); };
        application.newHiddenMainController = [this]() -> KVMainWindowController* {
            if (!m_application)
                return nullptr;
            // Built like any other window but never shown here. It is placed at the first stored
            // frame, so it has a proper size should it become an ordinary window later.
            KVMainWindowController* controller = addWindowController(*m_application.get());
            controller->createFirstTab();
            auto keys = KVRestoreManager::sharedManager().windowKeys();
            restorWindowForKey(*controller, keys.empty() ? std::nullopt : std::optional<std::string>(keys.front()));
            return controller;
        };
        application.allWindows = [this] { return getAllWindows(); };
        application.switchToNormalMode = [this] { switchToNormalMode(); };
        application.showPreferences = [this] { showPreferences(); };
        application.quit = [this] { terminate(); };
        application.trayMissing = [this] { trayMissing(); };
        m_statusBar = std::make_unique<KVStatusBarController>(connection, KVBundle::mainBundle().bundleIdentifier(), appName(),
                                                              KVBehaviorManager::sharedManager(), std::move(application));
    }
    return *m_statusBar;
}

void AppDelegate::showAsStatusItem(bool fromCommand)
{
    statusBar().showAsStatusItem(fromCommand);
}

void AppDelegate::setupStatusBarIcon(KVMainWindowController& controller)
{
    statusBar().setupStatusBarIcon(controller);
}

void AppDelegate::showPopUpBrowser(std::optional<std::pair<int, int>> where)
{
    // Without a status bar controller there is no pop-over to open, and none is created for this.
    if (m_statusBar)
        m_statusBar->showPopUpBrowser(where);
}

void AppDelegate::showStatusBarMenu()
{
    if (m_statusBar)
        m_statusBar->showStatusBarMenu();
}

void AppDelegate::switchToNormalMode()
{
    // When the tray was never set up in this run there are no windows to hand back, and turning
    // the stored mode off is all there is to do.
    if (!m_statusBar) {
        KVBehaviorManager::sharedManager().setStatusBarMode(false);
        KVBehaviorManager::sharedManager().save();
        return;
    }
    m_statusBar->switchToNormalMode();
    // Cleared so that a later launch or link does not treat the windows as still hidden.
    m_hidden = false;
    activateAgain();
}

void AppDelegate::showPreferences()
{
    // A profile can hide the preferences, and this check covers every way in, not just the menu
    // item.
    if (m_preferencesHidden)
        return;
    // Created when first asked for and then kept, so opening the preferences again brings back the
    // same window.
    if (!m_preferences)
        m_preferences = std::make_unique<KVSettingsTabViewController>(
            KVPreferencesContext { *this, m_services->browsing().stores, KVServiceManager::sharedManager() });
    m_preferences->show(getTopWindow());
}

void AppDelegate::showAbout()
{
    // About is a pane of the preferences, so a profile that hides them leaves no window for it.
    showPreferences();
    if (!m_preferences)
        return;
    // Nothing is selected when the window has no such pane, and the preferences stay on the one
    // they show.
    if (auto* about = m_preferences->paneOfKind<KVAboutViewController>())
        m_preferences->selectPane(*about);
}

void AppDelegate::showHelp()
{
    // Two folders are offered, the bundle's resources and the source folder, so the page is also
    // found when running from the build tree. The test accepts regular files only, so a folder of
    // the same name does not count.
    auto url = KVHelpPage::helpURL({ KVBundle::mainBundle().resourcePath(), SITEWRAP_SOURCE_DIR },
                                   [](const std::string& path) { return Glib::file_test(path, Glib::FILE_TEST_IS_REGULAR); });
    if (!url) {
        g_warning("no help page is installed beside this application");
        return;
    }
    // This is a callable that may be unset, and calling an empty one would throw.
    if (m_services->browsing().desktop.openInDefaultBrowser)
        m_services->browsing().desktop.openInDefaultBrowser(*url, false);
}

void AppDelegate::setHidePreferences(bool hide)
{
    // Remembered for showPreferences and for the menus of windows added later; the loop below sees
    // only those open now.
    m_preferencesHidden = hide;
    for (KVMainWindowController* controller : m_mainWindowControllers)
        controller->mainMenu().setPreferencesItemVisible(!hide);
    // Preferences that are already open are hidden at once, but the object is kept.
    if (hide && m_preferences)
        m_preferences->window().hide();
}

void AppDelegate::setFirstWindowShadow(bool shadow)
{
    if (!m_mainWindowControllers.empty())
        m_mainWindowControllers.front()->setHasShadow(shadow);
}

void AppDelegate::showUserScripts(KVUserScriptsWindowController::Tab tab)
{
    // One window serves all calls, and each call only chooses the tab it opens on.
    if (!m_userScripts)
        m_userScripts = std::make_unique<KVUserScriptsWindowController>(m_services->browsing().stores);
    m_userScripts->show(tab);
}

void AppDelegate::activateAgain()
{
    // Linux has no menu bar owner to hand over to: the next turn brings this application forward.
    Glib::signal_idle().connect_once([this] { activateApp(); });
}

void AppDelegate::activateApp()
{
    if (KVMainWindowController* top = getTopMainController())
        top->window().present();
}

void AppDelegate::trayMissing()
{
    KVUserQuestions::Question question;
    question.message = "Menu bar mode is not available";
    question.informativeText = "This desktop has no tray to hold the icon of " + appName() + ", so it stays in regular mode with its windows.";
    // The single button, the default and the cancel answer all have the value 0, so the notice
    // ends the same way however it is closed, and the handler below can ignore the answer.
    question.buttons = { { "OK", 0 } };
    question.defaultAnswer = 0;
    question.cancelAnswer = 0;
    // After the window has come forward (activateAgain), so the notice stays in front of it.
    Glib::signal_idle().connect_once([this, question] {
        // The question was captured by copy because the local one is gone when this runs. The
        // parent window is looked up only now, and the notice goes without one if no main window
        // is found.
        m_trayQuestions->ask(getTopWindow() ? GTK_WIDGET(getTopWindow()->gobj()) : nullptr, question, [](int) {});
    });
}
