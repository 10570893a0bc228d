#pragma once

#include "logic/stores/KVColor.h"
#include "shell/preferences/KVPreferencesContext.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/colorbutton.h>

// The window colour well and its reset button, shared by the appearance and colour panes. A chosen
// colour colours the front window and is stored and saved; reset gives the window the theme's
// background again. The appearance pane's also switches the page-following colour off on a choice
// and back on at reset, and announces the reset; the colour pane's leaves that switch alone.
class KVWindowColorControl : public Gtk::Box {
public:
    struct Options {
        bool followsPageColor = false;
    };

    KVWindowColorControl(const KVPreferencesContext& context, Options options);

    Gtk::ColorButton& well() { return m_well; }
    Gtk::Button& resetButton() { return m_reset; }
    // The stored colour, or the theme's window background when none is stored.
    void showStoredColor();

private:
    void colorChosen();
    void reset();
    KVColor systemColor();

    KVPreferencesContext m_context;
    const Options m_options;
    Gtk::ColorButton m_well;
    Gtk::Button m_reset { "Reset" };
};
