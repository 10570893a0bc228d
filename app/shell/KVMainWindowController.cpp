#include "shell/KVMainWindowController.h"

#include "browsing/KVWebManager.h"
#include "stores/KVSettingsManager.h"

KVMainWindowController::KVMainWindowController(Gtk::Application& application)
{
    m_window.set_default_size(defaultWidth, defaultHeight);
    m_window.set_position(Gtk::WIN_POS_CENTER);
    m_window.add(m_content);
    m_content.show();
    application.add_window(m_window);
}

KVMainWindowController::~KVMainWindowController()
{
    if (auto application = m_window.get_application())
        application->remove_window(m_window);
}

void KVMainWindowController::createFirstTab()
{
    if (m_webView)
        return;
    m_webView = std::make_unique<KVWebView>(KVWebManager::sharedManager().webContext());
    m_content.pack_start(m_webView->widget(), Gtk::PACK_EXPAND_WIDGET);
    m_webView->widget().show();
}

void KVMainWindowController::goHome()
{
    if (auto home = KVSettingsManager::sharedManager().getMainUrl())
        openUrl(*home);
}

void KVMainWindowController::openUrl(const std::string& url)
{
    createFirstTab();
    m_webView->loadURL(url);
}
