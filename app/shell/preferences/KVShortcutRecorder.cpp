/*
 * Turns a button into a recorder for one key combination, kept in the user defaults under m_key. A
 * click starts recording, key presses then go through recordKey(), and stopRecording() ends it by
 * reading the label back from the defaults. The label therefore shows what is stored, whether the
 * recording was finished, cleared or given up.
 */
#include "shell/preferences/KVShortcutRecorder.h"

#include "logic/stores/KVUserDefaults.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/accelkey.h>

KVShortcutRecorder::KVShortcutRecorder(KVUserDefaults& defaults, std::string key)
    : m_defaults(defaults)
    , m_key(std::move(key))
{
    showStoredShortcut();
}

void KVShortcutRecorder::showStoredShortcut()
{
    auto stored = m_defaults.stringForKey(m_key);
    guint keyval = 0;
    GdkModifierType mods {};
    if (stored && !stored->empty())
        gtk_accelerator_parse(stored->c_str(), &keyval, &mods);
    // The parser sets the key to 0 for text it cannot read, so a missing, empty or malformed value
    // ends in the same prompt.
    if (keyval == 0) {
        set_label("Click to record a shortcut");
        return;
    }
    char* label = gtk_accelerator_get_label(keyval, mods);
    set_label(label);
    g_free(label);
}

void KVShortcutRecorder::on_clicked()
{
    m_recording = true;
    set_label("Type a shortcut…");
    // Key presses reach the button only while it has the focus, and losing the focus gives up the
    // recording.
    grab_focus();
}

bool KVShortcutRecorder::on_key_press_event(GdkEventKey* event)
{
    if (m_recording && recordKey(event->keyval, static_cast<Gdk::ModifierType>(event->state)))
        return true;
    return Gtk::Button::on_key_press_event(event);
}

bool KVShortcutRecorder::on_focus_out_event(GdkEventFocus* event)
{
    if (m_recording)
        stopRecording();
    return Gtk::Button::on_focus_out_event(event);
}

bool KVShortcutRecorder::recordKey(guint keyval, Gdk::ModifierType state)
{
    if (!m_recording)
        return false;
    // Lock states are masked off, so Escape with Num Lock on still counts as a key without
    // modifiers.
    auto mods = static_cast<GdkModifierType>(static_cast<unsigned>(state) & static_cast<unsigned>(gtk_accelerator_get_default_mod_mask()));
    if (keyval == GDK_KEY_Escape && !mods) {
        stopRecording();
        return true;
    }
    if ((keyval == GDK_KEY_BackSpace || keyval == GDK_KEY_Delete) && !mods) {
        m_defaults.removeObjectForKey(m_key);
        stopRecording();
        return true;
    }
    // A modifier on its own is the start of a combination, not one.
    bool modifierOnly = false;
    switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Super_L: case GDK_KEY_Super_R:
    case GDK_KEY_Meta_L: case GDK_KEY_Meta_R: case GDK_KEY_ISO_Level3_Shift: case GDK_KEY_Caps_Lock:
        modifierOnly = true;
        break;
    default:
        break;
    }
    if (modifierOnly)
        return true;
    // A system-wide key without a modifier would take that key from every other program.
    if (!mods || !gtk_accelerator_valid(gdk_keyval_to_lower(keyval), mods))
        return true;
    // The key is lowercased so that Shift does not change the letter kept: Ctrl+Shift+A arrives as
    // a capital A and is stored as Control, Shift and a small a.
    char* name = gtk_accelerator_name(gdk_keyval_to_lower(keyval), mods);
    m_defaults.setObjectForKey(std::string(name), m_key);
    g_free(name);
    stopRecording();
    return true;
}

void KVShortcutRecorder::stopRecording()
{
    m_recording = false;
    showStoredShortcut();
}
