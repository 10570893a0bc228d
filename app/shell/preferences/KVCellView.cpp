/*
 * A row with a check box and a name field that reports ticks and edited names to its delegate.
 * m_name holds the last accepted name; Enter and the loss of focus both run endEditing(), which
 * asks the delegate about a changed text. A refused text stays in the field, and after a loss of
 * focus the field takes the focus back.
 */
#include "shell/preferences/KVCellView.h"

#include <glibmm/main.h>

KVCellView::KVCellView(int tag, Delegate delegate)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6)
    , m_tag(tag)
    , m_delegate(std::move(delegate))
{
    set_margin_start(6);
    set_margin_end(6);
    m_textField.set_has_frame(false);
    m_textField.set_hexpand(true);
    m_textField.set_width_chars(12);
    pack_start(m_checkBox, Gtk::PACK_SHRINK);
    pack_start(m_textField, Gtk::PACK_EXPAND_WIDGET);

    m_checkBox.signal_toggled().connect([this] {
        if (!m_settingState && m_delegate.stateChanged)
            m_delegate.stateChanged(m_checkBox.get_active() ? 1 : 0, m_name, m_tag);
    });
    m_textField.signal_activate().connect([this] { endEditing(); });
    m_textField.signal_focus_out_event().connect([this](GdkEventFocus*) {
        if (!endEditing()) {
            // The name may not be left empty: the field takes the focus back once GTK has moved
            // it. Bound to the cell, so a row removed meanwhile is never reached.
            Glib::signal_idle().connect(sigc::mem_fun(*this, &KVCellView::takeFocusBack));
        }
        return false;
    });
    show_all();
}

bool KVCellView::takeFocusBack()
{
    m_textField.grab_focus();
    return false;
}

void KVCellView::setName(const std::string& name)
{
    m_name = name;
    m_textField.set_text(name);
    m_textField.set_tooltip_text(name);
}

void KVCellView::setState(int64_t state)
{
    m_settingState = true;
    m_checkBox.set_active(state != 0);
    m_settingState = false;
}

void KVCellView::startEditing()
{
    m_textField.grab_focus();
}

bool KVCellView::endEditing()
{
    std::string edited = m_textField.get_text();
    if (edited == m_name || m_ending)
        return true;
    // The delegate may move the focus while it decides, which calls endEditing() again; the flag
    // makes that inner call return true without asking twice.
    m_ending = true;
    bool accepted = !m_delegate.editingEnded || m_delegate.editingEnded(*this, edited);
    m_ending = false;
    if (accepted)
        setName(edited);
    return accepted;
}
