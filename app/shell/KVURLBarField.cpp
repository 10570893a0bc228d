#include "shell/KVURLBarField.h"

#include "browsing/KVURLParts.h"

#include <glib.h>
#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

KVURLBarField::KVURLBarField()
{
    set_hexpand(true);
    set_width_chars(4);
    set_placeholder_text("Search or enter address");
    get_style_context()->add_class("kv-url-bar");
    set_icon_activatable(true, Gtk::ENTRY_ICON_SECONDARY);
    signal_focus_in_event().connect([this](GdkEventFocus*) {
        setEditing(true);
        // Select after the click that focused the field has placed the cursor.
        Glib::signal_idle().connect_once(sigc::track_obj([this] { select_region(0, -1); }, *this));
        return false;
    });
    signal_focus_out_event().connect([this](GdkEventFocus*) {
        setEditing(false);
        return false;
    });
    signal_activate().connect([this] {
        std::string typed = get_text();
        setEditing(false);
        if (m_open)
            m_open(typed);
    });
    signal_key_press_event().connect([this](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_Escape || !m_isEditing)
            return false;
        setEditing(false);
        set_text(summaryText(m_urlString));
        return true;
    }, false);
    signal_icon_press().connect([this](Gtk::EntryIconPosition position, const GdkEventButton*) {
        if (position == Gtk::ENTRY_ICON_SECONDARY && m_load)
            m_load(m_isLoading);
    });
    setLoadingState(false);
    update();
}

std::string KVURLBarField::summaryText(const std::string& url)
{
    return KVURLParts::host(url).value_or("");
}

void KVURLBarField::setURLString(const std::string& url)
{
    m_urlString = url;
    update();
}

void KVURLBarField::setSecure(bool secure)
{
    m_isSecure = secure;
    update();
}

void KVURLBarField::setEditing(bool editing)
{
    m_isEditing = editing;
    update();
}

void KVURLBarField::setLoadingState(bool loading)
{
    m_isLoading = loading;
    set_icon_from_icon_name(loading ? "process-stop-symbolic" : "view-refresh-symbolic", Gtk::ENTRY_ICON_SECONDARY);
    set_icon_tooltip_text(loading ? "Stop" : "Reload", Gtk::ENTRY_ICON_SECONDARY);
}

void KVURLBarField::update()
{
    auto style = get_style_context();
    if (m_isEditing) {
        style->remove_class("kv-url-summary");
        set_alignment(0.0);
        unset_icon(Gtk::ENTRY_ICON_PRIMARY);
        if (get_text() != m_urlString)
            set_text(m_urlString);
        return;
    }
    style->add_class("kv-url-summary");
    set_alignment(0.5);
    if (m_isSecure && !m_urlString.empty())
        set_icon_from_icon_name("channel-secure-symbolic", Gtk::ENTRY_ICON_PRIMARY);
    else
        unset_icon(Gtk::ENTRY_ICON_PRIMARY);
    set_text(summaryText(m_urlString));
}
