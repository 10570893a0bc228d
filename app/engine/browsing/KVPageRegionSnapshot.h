#pragma once

#include "logic/shell/KVDockMonitorSelection.h"

#include <functional>
#include <gdkmm/pixbuf.h>
#include <webkit2/webkit2.h>

// A picture of one region of the page a view shows, taken from the engine's snapshot of the
// visible page and scaled to the dock monitor's width.
class KVPageRegionSnapshot {
public:
    // Null when the engine failed, yielded nothing, or the region lies off the view.
    using Completion = std::function<void(Glib::RefPtr<Gdk::Pixbuf>)>;

    // `region` in the view's own points. The completion runs on the main loop, later; whoever
    // hands it in makes it safe to run after they are gone.
    static void capture(WebKitWebView* view, const KVDockMonitorSelection::Rect& region, Completion completion);
};
