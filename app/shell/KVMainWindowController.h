#pragma once

#include "browsing/KVWebView.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <memory>
#include <string>

// One browser window and the page it shows.
class KVMainWindowController {
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;

    explicit KVMainWindowController(Gtk::Application& application);
    ~KVMainWindowController();

    KVMainWindowController(const KVMainWindowController&) = delete;
    KVMainWindowController& operator=(const KVMainWindowController&) = delete;

    Gtk::ApplicationWindow& window() { return m_window; }

    void createFirstTab();
    void goHome();
    void openUrl(const std::string& url);
    KVWebView* webView() const { return m_webView.get(); }

private:
    Gtk::ApplicationWindow m_window;
    Gtk::Box m_content { Gtk::ORIENTATION_VERTICAL };
    std::unique_ptr<KVWebView> m_webView;
};
