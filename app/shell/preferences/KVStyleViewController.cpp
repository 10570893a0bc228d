/*
 * Lays out a label and a window colour control in a grid, filled at the first call of view().
 */
#include "shell/preferences/KVStyleViewController.h"

KVStyleViewController::KVStyleViewController(const KVPreferencesContext& context)
    : m_context(context)
{
}

Gtk::Widget& KVStyleViewController::view()
{
    if (!m_color) {
        // m_color also marks the grid as filled, so later calls attach nothing twice.
        m_color = std::make_unique<KVWindowColorControl>(m_context, KVWindowColorControl::Options { .followsPageColor = false });
        m_grid.set_border_width(18);
        m_grid.set_column_spacing(12);
        m_label.set_halign(Gtk::ALIGN_END);
        m_grid.attach(m_label, 0, 0);
        m_grid.attach(*m_color, 1, 0);
        m_grid.show_all();
    }
    return m_grid;
}
