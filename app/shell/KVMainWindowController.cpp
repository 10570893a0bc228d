#include "shell/KVMainWindowController.h"

#include "stores/KVUserDefaults.h"

namespace {

void configureToolButton(Gtk::Button& button, const char* icon, const char* tooltip)
{
    button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    button.set_relief(Gtk::RELIEF_NONE);
    button.set_focus_on_click(false);
    button.set_tooltip_text(tooltip);
}

} // namespace

KVMainWindowController::KVMainWindowController(Gtk::Application& application)
{
    m_window.set_default_size(defaultWidth, defaultHeight);
    m_window.set_position(Gtk::WIN_POS_CENTER);

    configureToolButton(m_back, "go-previous-symbolic", "Back");
    configureToolButton(m_forward, "go-next-symbolic", "Forward");
    configureToolButton(m_reload, "view-refresh-symbolic", "Reload");
    configureToolButton(m_home, "go-home-symbolic", "Home");
    m_back.signal_clicked().connect([this] { m_tabController.goBack(); });
    m_forward.signal_clicked().connect([this] { m_tabController.goForward(); });
    m_reload.signal_clicked().connect([this] {
        if (auto* controller = m_tabController.selectedWebViewController())
            m_loading ? controller->stop() : controller->refresh();
    });
    m_home.signal_clicked().connect([this] { m_tabController.goHome(); });
    for (Gtk::Button* button : { &m_back, &m_forward, &m_reload, &m_home })
        m_toolbar.pack_start(*button, Gtk::PACK_SHRINK);
    m_toolbar.set_border_width(2);
    m_toolbar.set_no_show_all(true);
    for (Gtk::Button* button : { &m_back, &m_forward, &m_reload, &m_home })
        button->show();

    m_content.pack_start(m_toolbar, Gtk::PACK_SHRINK);
    m_content.pack_start(m_tabController.view(), Gtk::PACK_EXPAND_WIDGET);
    m_window.add(m_content);
    m_content.show();
    m_toolbar.set_visible(KVUserDefaults::standardUserDefaults().boolForKeyDefaultValue("ToolbarVisible", true));
    m_tabController.setDelegate(this);
    application.add_window(m_window);
}

KVMainWindowController::~KVMainWindowController()
{
    m_tabController.setDelegate(nullptr);
    if (auto application = m_window.get_application())
        application->remove_window(m_window);
}

void KVMainWindowController::setToolbarVisible(bool visible)
{
    m_toolbar.set_visible(visible);
}

void KVMainWindowController::needCreateWindowForController(std::unique_ptr<KVWebViewController> controller)
{
    if (m_windowOpener)
        m_windowOpener(std::move(controller));
}

void KVMainWindowController::changeLoadStatus(bool loading)
{
    m_loading = loading;
    m_reload.set_image_from_icon_name(loading ? "process-stop-symbolic" : "view-refresh-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_reload.set_tooltip_text(loading ? "Stop" : "Reload");
}
