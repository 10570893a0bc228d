/*
 * Builds a pane of one explanatory text and two buttons, each of which asks the application to
 * open the user scripts window on one of its tabs. The widgets are put together at the first call
 * of view() and kept for later calls.
 */
#include "shell/preferences/KVScriptsAndStylesViewController.h"

#include "shell/AppDelegate.h"

#include <gtkmm/label.h>

KVScriptsAndStylesViewController::KVScriptsAndStylesViewController(const KVPreferencesContext& context)
    : m_application(context.application)
{
}

Gtk::Widget& KVScriptsAndStylesViewController::view()
{
    if (m_view)
        return *m_view;
    m_view = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    m_view->set_border_width(24);
    auto* text = Gtk::make_managed<Gtk::Label>(
        "Scripts and style sheets added to the pages whose addresses match a rule's patterns.");
    text->set_line_wrap(true);
    text->set_max_width_chars(48);
    text->set_justify(Gtk::JUSTIFY_CENTER);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    buttons->set_halign(Gtk::ALIGN_CENTER);
    // The buttons are members, not managed widgets, so their accessors work even before view() has
    // run.
    buttons->pack_start(m_userScripts, Gtk::PACK_SHRINK);
    buttons->pack_start(m_userStyles, Gtk::PACK_SHRINK);
    m_view->pack_start(*text, Gtk::PACK_SHRINK);
    m_view->pack_start(*buttons, Gtk::PACK_SHRINK);
    // Connected past the early return above, so a click opens the window once however often view()
    // is called.
    m_userScripts.signal_clicked().connect([this] { m_application.showUserScripts(KVUserScriptsWindowController::Tab::scripts); });
    m_userStyles.signal_clicked().connect([this] { m_application.showUserScripts(KVUserScriptsWindowController::Tab::styles); });
    m_view->show_all();
    return *m_view;
}
