#include "shell/AppDelegate.h"

#include "passwords/KVServiceFile.h"
#include "passwords/KVServiceManager.h"
#include "shell/KVApplicationIcon.h"
#include "shell/KVDesktopPlatform.h"
#include "shell/KVGlobalShortcut.h"
#include "stores/KVBehaviorManager.h"
#include "stores/KVBookmarksManager.h"
#include "stores/KVBundle.h"
#include "stores/KVHistoryManager.h"
#include "stores/KVSettingsManager.h"
#include "stores/KVUpdateManager.h"
#include "stores/KVUserDefaults.h"

#include <gdkmm/window.h>
#include <glib.h>

std::optional<std::string> AppDelegate::getTarvoUniqueID()
{
    return KVBundle::mainBundle().uniqueID();
}

void AppDelegate::loadMainInterface(KVApplication& application)
{
    // The stores reach the desktop through these from their first use on.
    KVDesktopPlatform::install(KVUserDefaults::standardUserDefaults());
    addWindowController(application);
}

KVMainWindowController* AppDelegate::addWindowController(Gtk::Application& application)
{
    auto& controller = m_windowControllers.emplace_back(std::make_unique<KVMainWindowController>(application));
    m_mainWindowControllers.push_back(controller.get());
    return controller.get();
}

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

void AppDelegate::newWindowClick()
{
    if (KVMainWindowController* controller = createNewMainWindow())
        controller->tabController().goHome();
}

void AppDelegate::applicationWillFinishLaunching()
{
    KVSettingsManager::sharedManager();
    bool statusBarMode = KVBehaviorManager::sharedManager().statusBarMode();
    KVMainWindowController* top = getTopMainController();
    if (!top)
        return;
    top->createFirstTab();
    top->tabController().goHome();
    // In menu-bar mode the first window stays hidden.
    if (!statusBarMode)
        top->window().show();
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
    m_showWindowObservation = KVNotificationCenter::defaultCenter().addObserver(
        KVGlobalShortcut::showWindowNotification, [this](const KVNotification&) { showWindowOnATopNotification(); });
    KVApplicationIcon::applyStoredIcon(KVSettingsManager::iconPath());
}

void AppDelegate::showWindowOnATopNotification()
{
    // Brought to the front without taking the keyboard focus.
    if (KVMainWindowController* top = getTopMainController()) {
        top->window().show();
        if (auto window = top->window().get_window())
            window->raise();
    }
}

KVApplicationDelegate::TerminateReply AppDelegate::applicationShouldTerminate(TerminationSource)
{
    return TerminateReply::terminateNow;
}

void AppDelegate::applicationWillTerminate()
{
    KVSettingsManager::sharedManager().saveSettings();
    KVHistoryManager::sharedManager().save();
    KVBookmarksManager::sharedManager().save();
}

bool AppDelegate::applicationShouldHandleReopenHasVisibleWindows(bool hasVisibleWindows)
{
    g_message("%s", "applicationShouldHandleReopen:hasVisibleWindows:");
    if (KVMainWindowController* top = getTopMainController(); hasVisibleWindows && top)
        top->window().present();
    else
        newWindowClick();
    return true;
}

void AppDelegate::handleURLEventWithReplyEvent(const std::string& url)
{
    g_message("event: %s", "open-url");
    g_message("url = %s", url.c_str());
    if (KVMainWindowController* top = getTopMainController())
        top->tabController().openUrl(url);
}
