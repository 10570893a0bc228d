#pragma once

#include "engine/browsing/KVUserQuestions.h"

#include <functional>
#include <gtkmm/window.h>
#include <string>
#include <vector>

// A question shown as a sheet on one window: it blocks that window only, the others go on
// working. The dialog owns itself and goes away once answered.
class KVAlert {
public:
    // A button's response is the answer an engine's question gives it.
    using Button = KVUserQuestions::Button;

    // Shows the question and returns at once. `onResponse` gets the response of the chosen button;
    // Escape and closing the dialog give `cancelResponse`. Return chooses `defaultResponse`. The
    // window title is the application's name, so the desktop can tell whose question it is.
    static void beginSheetModalForWindow(Gtk::Window* parent, const std::string& message, const std::string& informativeText,
                                         const std::vector<Button>& buttons, int defaultResponse, int cancelResponse,
                                         std::function<void(int)> onResponse);
    // The same with `accessory` (handed over to the dialog; none for none) under the texts: the
    // caller reads it in `onResponse`, before the dialog goes away. A field of it that takes the
    // focus as it is mapped keeps it.
    static void beginSheetModalForWindow(Gtk::Window* parent, const std::string& message, const std::string& informativeText,
                                         const std::vector<Button>& buttons, int defaultResponse, int cancelResponse,
                                         Gtk::Widget* accessory, std::function<void(int)> onResponse);
};
