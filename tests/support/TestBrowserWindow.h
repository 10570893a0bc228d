#pragma once

#include "shell/KVTabViewController.h"

#include <gtkmm/window.h>

// A plain window holding a tab controller, as a browser window would, for in-process tests.
struct TestBrowserWindow {
    // What the application's start-up hands its windows, less autofill and the shell's questions:
    // the shared stores, the system's desktop and the shared rule list.
    static const KVBrowsingServices& systemServices()
    {
        static const KVBrowsingServices services = [] {
            KVBrowsingServices system(KVBrowsingServices::sharedStores());
            system.desktop = KVNavigationPolicy::systemDesktop(nullptr);
            system.contentBlocker = KVWebViewController::sharedRuleList();
            return system;
        }();
        return services;
    }

    Gtk::Window window;
    KVTabViewController tabs;

    // `services` outlive the window.
    explicit TestBrowserWindow(const KVBrowsingServices& services = systemServices())
        : tabs(services)
    {
        window.set_default_size(1000, 700);
        window.add(tabs.view());
        window.show_all();
        tabs.createFirstTab();
    }
    ~TestBrowserWindow() { window.remove(); }

    KVWebViewController& selected() { return *tabs.selectedWebViewController(); }
};
