#include "shell/passwords/KVAutoFillWindowController.h"

#include <cmath>
#include <gdkmm/window.h>

KVAutoFillWindowController::KVAutoFillWindowController()
    // A popup window is placed where it is told and leaves the keyboard focus in the page, so
    // typing goes on while the menu is open.
    : m_window(Gtk::WINDOW_POPUP)
{
    m_window.set_type_hint(Gdk::WINDOW_TYPE_HINT_COMBO);
    // Without a title of its own the window would carry the application's name, like the
    // browser windows and questions do.
    m_window.set_title("Saved user names");
    m_window.set_resizable(true);
    m_window.set_decorated(false);
    m_window.set_skip_taskbar_hint(true);
    m_window.set_skip_pager_hint(true);
    // Clear around the rounded menu where the screen can show it.
    auto visual = m_window.get_screen()->get_rgba_visual();
    if (visual && m_window.get_screen()->is_composited()) {
        gtk_widget_set_visual(GTK_WIDGET(m_window.gobj()), visual->gobj());
        m_window.set_app_paintable(true);
    }
    m_window.add(m_content.view());
}

bool KVAutoFillWindowController::showAt(Gtk::Widget& anchor, double x, double y)
{
    auto* parent = dynamic_cast<Gtk::Window*>(anchor.get_toplevel());
    Glib::RefPtr<Gdk::Window> anchorWindow = anchor.get_window();
    if (!parent || !anchor.get_mapped() || !anchorWindow)
        return false;

    // The anchor's point, through its window, to the screen.
    int originX = 0;
    int originY = 0;
    anchorWindow->get_origin(originX, originY);
    if (!anchor.get_has_window()) {
        Gtk::Allocation area = anchor.get_allocation();
        originX += area.get_x();
        originY += area.get_y();
    }

    KVAutoFillMenuModel::Size size = m_content.getSize();
    if (m_window.get_transient_for() != parent)
        m_window.set_transient_for(*parent);
    m_window.set_attached_to(anchor);
    m_window.set_size_request(size.width, size.height);
    m_window.resize(size.width, size.height);
    m_window.move(originX + static_cast<int>(std::lround(x)), originY + static_cast<int>(std::lround(y)));
    m_window.show_all();
    return true;
}

void KVAutoFillWindowController::close()
{
    m_window.hide();
    m_window.unset_attached_to();
    m_window.unset_transient_for();
}
