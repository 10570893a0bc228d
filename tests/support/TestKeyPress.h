#pragma once

#include <gtk/gtk.h>
#include <initializer_list>

// A key pressed and released in the window that holds `widget`, delivered as the toolkit delivers
// the display's: to the window's focused widget, through its key handlers and bindings. For
// in-process tests, which link the toolkit (the support library does not, so this stays a header).
inline void testPressKey(GtkWidget* widget, guint keyval, GdkModifierType state = GdkModifierType(0))
{
    GdkDisplay* display = gdk_display_get_default();
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    for (GdkEventType type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// The window that holds `widget` gets the keyboard focus as the display would give it, so focus
// handlers run as they do for a person; a display without a window manager may never give it.
inline void testFocusWindow(GtkWidget* widget)
{
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(widget))));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}
