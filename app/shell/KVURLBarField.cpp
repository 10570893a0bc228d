#include "shell/KVURLBarField.h"

#include "logic/browsing/KVURLParts.h"

#include <glib.h>
#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

KVURLBarField::KVURLBarField()
{
    set_hexpand(true);
    set_width_chars(4);
    set_placeholder_text("Search or enter address");
    // The placeholder goes once there is text, and a screen reader would then call the field nothing.
    get_accessible()->set_name("Address");
    get_style_context()->add_class("kv-url-bar");
    set_icon_activatable(true, Gtk::ENTRY_ICON_SECONDARY);
    signal_focus_in_event().connect([this](GdkEventFocus*) {
        setEditing(true);
        // Select after the click that focused the field has placed the cursor, unless keys came
        // first: selecting then would make the next key replace what was typed.
        Glib::signal_idle().connect_once(sigc::track_obj([this, shown = std::string(get_text())] {
            if (get_text() == shown)
                select_region(0, -1);
        }, *this));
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
    // After Return or Escape the field keeps the keyboard but shows the host again; a click on it
    // then must edit the whole address, not the host text that happens to be shown.
    signal_button_press_event().connect([this](GdkEventButton* event) {
        if (m_isEditing || !has_focus() || event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY)
            return false;
        beginEditing();
        return true;
    }, false);
    signal_key_press_event().connect([this](GdkEventKey* event) {
        if (!m_isEditing && startsTyping(event)) {
            // Typing into the shown host would send the user to https://<host><typed>.
            beginEditing();
            return false;
        }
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

bool KVURLBarField::startsTyping(const GdkEventKey* event)
{
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK))
        return false;
    if (event->keyval == GDK_KEY_BackSpace || event->keyval == GDK_KEY_Delete)
        return true;
    gunichar character = gdk_keyval_to_unicode(event->keyval);
    return character != 0 && g_unichar_isprint(character);
}

void KVURLBarField::beginEditing()
{
    if (!is_focus())
        grab_focus();
    setEditing(true);
    select_region(0, -1);
}

std::string KVURLBarField::summaryText(const std::string& url)
{
    return KVURLParts::host(url).value_or("");
}

void KVURLBarField::setURLString(const std::string& url)
{
    // An address the user is typing stays as typed (a new tab's first load, a redirect or another
    // tab's page must not replace it); the new address shows once the editing ends.
    const bool typedOver = m_isEditing && get_text() != m_urlString;
    m_urlString = url;
    if (!typedOver)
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
