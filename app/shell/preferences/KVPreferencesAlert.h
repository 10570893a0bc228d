#pragma once

#include <gtkmm/window.h>
#include <string>

// The one form in which every preference pane reports an error: a sheet on the preferences window
// that says "Tarvo Error" with the error's text under it, and an OK button.
class KVPreferencesAlert {
public:
    static constexpr const char* messageText = "Tarvo Error";
    static constexpr const char* buttonTitle = "OK";

    // Returns at once; the alert goes away when OK is chosen or it is closed.
    static void show(Gtk::Window& parent, const std::string& text);
};
