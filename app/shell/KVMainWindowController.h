#pragma once

#include "shell/KVTabViewController.h"
#include "shell/KVTabViewControllerDelegate.h"

#include <functional>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <memory>
#include <string>

// One browser window: its toolbar and the tab controller that fills it.
class KVMainWindowController : public KVTabViewControllerDelegate {
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;

    explicit KVMainWindowController(Gtk::Application& application);
    ~KVMainWindowController() override;

    KVMainWindowController(const KVMainWindowController&) = delete;
    KVMainWindowController& operator=(const KVMainWindowController&) = delete;

    Gtk::ApplicationWindow& window() { return m_window; }
    KVTabViewController& tabController() { return m_tabController; }
    void createFirstTab() { m_tabController.createFirstTab(); }

    // Who opens a further window for a browsing view a page asked for.
    void setWindowOpener(std::function<void(std::unique_ptr<KVWebViewController>)> opener) { m_windowOpener = std::move(opener); }

    void setToolbarVisible(bool visible) override;
    void needCreateWindowForController(std::unique_ptr<KVWebViewController> controller) override;
    void changeLoadStatus(bool loading) override;

private:
    Gtk::ApplicationWindow m_window;
    Gtk::Box m_content { Gtk::ORIENTATION_VERTICAL };
    Gtk::Box m_toolbar { Gtk::ORIENTATION_HORIZONTAL, 2 };
    Gtk::Button m_back, m_forward, m_reload, m_home;
    KVTabViewController m_tabController;
    bool m_loading = false;
    std::function<void(std::unique_ptr<KVWebViewController>)> m_windowOpener;
};
