#pragma once

#include "shell/passwords/KVAutoFillMenuViewController.h"

#include <gtkmm/window.h>

// The window of the autofill menu: borderless, never taking the keyboard from the page, shown
// as a child of whichever browser window needs it.
class KVAutoFillWindowController {
public:
    KVAutoFillWindowController();

    KVAutoFillWindowController(const KVAutoFillWindowController&) = delete;
    KVAutoFillWindowController& operator=(const KVAutoFillWindowController&) = delete;

    KVAutoFillMenuViewController& contentViewController() { return m_content; }
    Gtk::Window& window() { return m_window; }

    // Puts the menu at (`x`, `y`) of `anchor`, at the size its content asks for, above the
    // anchor's window. False when the anchor is not on screen in a window.
    bool showAt(Gtk::Widget& anchor, double x, double y);
    void close();
    bool isShown() const { return m_window.get_visible(); }

private:
    KVAutoFillMenuViewController m_content;
    Gtk::Window m_window;
};
