#pragma once

#include "TestWait.h"

#include <chrono>
#include <gtk/gtk.h>

// Waits until the toolkit has laid out and drawn `widget`'s window twice since the call: whatever
// changed before it (a bar shown, a tab added) then has its size. On Wayland a window gets its size
// only when the compositor answers, so a fixed pause is not enough. False when the widget is not
// in a shown window or the frames did not come in time. For in-process tests, which link the
// toolkit (the support library does not, so this stays a header).
inline bool testWaitForLayout(GtkWidget* widget, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    if (!testWaitUntilIterating([&] { return gtk_widget_get_mapped(gtk_widget_get_toplevel(widget)); }, limit))
        return false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock)
        return false;
    int painted = 0;
    gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    int requested = -1;
    bool done = testWaitUntilIterating([&] {
        if (requested != painted) {
            requested = painted;
            gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
        }
        return painted >= 2;
    }, limit);
    g_signal_handler_disconnect(clock, handler);
    return done;
}
