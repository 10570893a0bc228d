#include "shell/AppDelegate.h"

#include "stores/KVAtomicFile.h"
#include "stores/KVBundle.h"
#include "stores/KVIcnsFile.h"
#include "stores/KVSettingsManager.h"

#include <gdkmm/pixbufloader.h>
#include <glib.h>

std::optional<std::string> AppDelegate::getTarvoUniqueID()
{
    return KVBundle::mainBundle().uniqueID();
}

void AppDelegate::loadMainInterface(KVApplication& application)
{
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
    controller->window().present();
    return controller;
}

void AppDelegate::newWindowClick()
{
    if (KVMainWindowController* controller = createNewMainWindow())
        controller->goHome();
}

void AppDelegate::applicationWillFinishLaunching()
{
    KVMainWindowController* top = getTopMainController();
    if (!top)
        return;
    top->createFirstTab();
    top->goHome();
    top->window().show();
}

void AppDelegate::applicationDidFinishLaunching()
{
    loadApplicationIcon();
}

void AppDelegate::loadApplicationIcon()
{
    auto container = KVAtomicFile::read(KVBundle::mainBundle().resourcePath() + "/AppIcon.icns");
    auto png = container ? KVIcnsFile::pngFromContainer(*container) : std::nullopt;
    if (!png)
        return;
    try {
        auto loader = Gdk::PixbufLoader::create("png");
        loader->write(reinterpret_cast<const guint8*>(png->data()), png->size());
        loader->close();
        Gtk::Window::set_default_icon(loader->get_pixbuf());
    } catch (const Glib::Error& error) {
        g_warning("%s", error.what().c_str());
    }
}

KVApplicationDelegate::TerminateReply AppDelegate::applicationShouldTerminate(TerminationSource)
{
    return TerminateReply::terminateNow;
}

void AppDelegate::applicationWillTerminate()
{
    KVSettingsManager::sharedManager().saveSettings();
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
        top->openUrl(url);
}
