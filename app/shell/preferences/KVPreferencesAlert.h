#pragma once

#include <gtkmm/window.h>
#include <string>

// The one error alert of the preference panes: "Tarvo Error" with the error text under it and an
// "OK" button, as a sheet on the preferences window.
class KVPreferencesAlert {
public:
    static void show(Gtk::Window& parent, const std::string& text);
};
