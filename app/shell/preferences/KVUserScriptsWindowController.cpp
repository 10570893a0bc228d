/*
 * Puts the two rule tabs into one notebook window that is built once, then shown and hidden as
 * needed. The hide signal is where both tabs end their edits and save, so a close request is
 * turned into a hide.
 */
#include "shell/preferences/KVUserScriptsWindowController.h"

KVUserScriptsWindowController::KVUserScriptsWindowController(const KVBrowsingServices::Stores& stores)
    : m_scripts(stores)
    , m_styles(stores)
{
    m_window.set_title("User Scripts and Styles");
    m_window.set_position(Gtk::WIN_POS_CENTER);
    m_window.set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    m_window.set_default_size(820, 520);
    m_tabs.append_page(m_scripts.view(), m_scripts.title());
    m_tabs.append_page(m_styles.view(), m_styles.title());
    m_window.add(m_tabs);
    m_tabs.show_all();
    // Closing only hides the window: it keeps its tabs for the next time it is opened.
    m_window.signal_delete_event().connect([this](GdkEventAny*) {
        m_window.hide();
        return true;
    });
    m_window.signal_hide().connect([this] {
        m_scripts.viewWillDisappear();
        m_styles.viewWillDisappear();
    });
}

KVUserScriptsWindowController::~KVUserScriptsWindowController()
{
    // A window still on screen has not reached the hide handler since it was last shown, so its
    // tabs are saved here.
    if (m_window.get_visible()) {
        m_scripts.viewWillDisappear();
        m_styles.viewWillDisappear();
    }
}

void KVUserScriptsWindowController::show(Tab tab)
{
    m_tabs.set_current_page(static_cast<int>(tab));
    // With the window already open, only the tab changes and viewWillAppear() is not repeated.
    if (!m_window.get_visible()) {
        m_scripts.viewWillAppear();
        m_styles.viewWillAppear();
    }
    m_window.present();
}
