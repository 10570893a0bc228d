#pragma once

#include <gtkmm/widget.h>
#include <string>

// One pane of the preferences window. Its view is made, and its stores read, the first time the
// pane is shown; it writes them as the user works and at the save points its own rules name,
// which viewWillDisappear marks (a change of pane, the window closing, the application quitting).
class KVPreferencePane {
public:
    virtual ~KVPreferencePane() = default;

    // The pane's name in the window's list of panes.
    virtual std::string title() const = 0;
    // Made on the first call; the window shows it at its natural size.
    virtual Gtk::Widget& view() = 0;

    virtual void viewWillAppear() { }
    virtual void viewWillDisappear() { }

protected:
    // The room every pane leaves between its content and the window's edges.
    static void setPaneMargins(Gtk::Widget& content)
    {
        content.set_margin_top(20);
        content.set_margin_bottom(20);
        content.set_margin_start(24);
        content.set_margin_end(24);
    }
};
