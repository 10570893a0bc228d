#pragma once

#include "engine/browsing/KVBrowsingServices.h"
#include "shell/preferences/KVUserScriptsViewController.h"
#include "shell/preferences/KVUserStylesViewController.h"

#include <gtkmm/notebook.h>
#include <gtkmm/window.h>

// The user scripts and styles window: one tab each. Both tabs save their store when the window
// closes, whichever of them was shown.
class KVUserScriptsWindowController {
public:
    enum class Tab { scripts = 0, styles = 1 };

    explicit KVUserScriptsWindowController(const KVBrowsingServices::Stores& stores);
    ~KVUserScriptsWindowController();

    KVUserScriptsWindowController(const KVUserScriptsWindowController&) = delete;
    KVUserScriptsWindowController& operator=(const KVUserScriptsWindowController&) = delete;

    // Brings the window forward on that tab.
    void show(Tab tab);
    Gtk::Window& window() { return m_window; }
    Gtk::Notebook& tabs() { return m_tabs; }
    KVUserScriptsViewController& scripts() { return m_scripts; }
    KVUserStylesViewController& styles() { return m_styles; }

private:
    Gtk::Window m_window;
    Gtk::Notebook m_tabs;
    KVUserScriptsViewController m_scripts;
    KVUserStylesViewController m_styles;
};
