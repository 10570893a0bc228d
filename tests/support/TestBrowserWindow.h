#pragma once

#include "shell/KVTabViewController.h"

#include <gtkmm/window.h>

// A plain window holding a tab controller, as a browser window would, for in-process tests.
struct TestBrowserWindow {
    Gtk::Window window;
    KVTabViewController tabs;

    TestBrowserWindow()
    {
        window.set_default_size(1000, 700);
        window.add(tabs.view());
        window.show_all();
        tabs.createFirstTab();
    }
    ~TestBrowserWindow() { window.remove(); }

    KVWebViewController& selected() { return *tabs.selectedWebViewController(); }
};
