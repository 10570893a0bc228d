#pragma once

#include "logic/base/KVNotificationCenter.h"
#include "logic/base/KVWeakPtr.h"
#include "logic/shell/KVWindowFrame.h"
#include "shell/KVDownloadToolbarItem.h"
#include "shell/KVMainMenu.h"
#include "shell/KVTabViewController.h"
#include "shell/KVTabViewControllerDelegate.h"
#include "shell/KVURLBarField.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <memory>
#include <string>

class AppDelegate;
class KVColor;

// One browser window: its menu, toolbar and address field, the tab controller that fills it, and
// the window's looks from the site settings (opacity, appearance, colour, level, title, title bar).
class KVMainWindowController : public KVTabViewControllerDelegate {
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;

    // The window's browsing views use `services`, which outlive the window.
    KVMainWindowController(Gtk::Application& application, AppDelegate& delegate, const KVBrowsingServices& services);
    ~KVMainWindowController() override;

    KVMainWindowController(const KVMainWindowController&) = delete;
    KVMainWindowController& operator=(const KVMainWindowController&) = delete;

    Gtk::ApplicationWindow& window() { return m_window; }
    KVTabViewController& tabController() { return m_tabController; }
    KVURLBarField& urlTextField() { return m_urlTextField; }
    KVMainMenu& mainMenu() { return m_menu; }
    KVDownloadToolbarItem& downloads() { return *m_downloads; }
    bool toolbarVisible() const { return m_toolbar.get_visible(); }
    void createFirstTab() { m_tabController.createFirstTab(); }
    // Lays `widget` over the window's whole content, above everything in it, growing with it;
    // the caller keeps it and takes it out again.
    void addOverlayAboveContent(Gtk::Widget& widget) { m_overlay.add_overlay(widget); }
    // The tray pop-over borrows the tab controller's view while the window is hidden, and gives it
    // back when the window returns.
    Gtk::Widget& takeOutContent();
    void putBackContent();

    // The window's frame with the origin at the bottom left of the primary monitor, and placing it.
    KVWindowFrame frame();
    void setFrame(const KVWindowFrame& frame);
    // The primary monitor (the first one when none is marked primary), in screen coordinates.
    static Gdk::Rectangle primaryMonitorGeometry();
    void center();

    void updateWindowTitlebar();
    void updateWindowColor();
    void applyWindowColor(const KVColor& color);
    // The shadow around the window where the toolkit draws the frame (client-side decorations); a
    // window manager that draws the frame itself keeps its own shadow.
    void setHasShadow(bool shadow);
    bool hasShadow() const { return m_hasShadow; }

    void needChangeUrl(const std::optional<std::string>& url) override;
    void changeSecureStatus(bool secure) override;
    void changeLoadStatus(bool loading) override;
    void needCreateWindowForController(std::unique_ptr<KVWebViewController> controller) override;
    void newTabWasCreated() override;
    void tabsChanged() override;
    void editUrl() override;
    void setToolbarVisible(bool visible) override;
    void closeWindowAfterSendingOut() override;

private:
    void buildToolbar();
    void applyLooks();
    void setTitlebarHidden(bool hidden);
    bool m_hasShadow = true;
    // Whether the window system tells where a window is: Wayland does not.
    static bool windowPositionIsKnown();

    AppDelegate& m_delegate;
    // The window reads its looks from the stores it hands down to its tabs.
    const KVBrowsingServices::Stores& m_stores;
    Gtk::ApplicationWindow m_window;
    KVMainMenu m_menu;
    Gtk::Box m_content { Gtk::ORIENTATION_VERTICAL };
    Gtk::Box m_menuRow { Gtk::ORIENTATION_HORIZONTAL };
    Gtk::ScrolledWindow m_menuClip;
    Gtk::Box m_toolbar { Gtk::ORIENTATION_HORIZONTAL, 2 };
    Gtk::Button m_back, m_forward, m_home, m_newTab, m_panelSwitch, m_bookmark;
    KVURLBarField m_urlTextField;
    // Goes first when the window goes, while its button still sits in the whole window: the
    // pop-over hangs off that window.
    std::unique_ptr<KVDownloadToolbarItem> m_downloads;
    KVTabViewController m_tabController;
    Gtk::Overlay m_overlay;
    Gtk::EventBox m_buttonWrapperView;
    Gtk::Box m_windowButtons { Gtk::ORIENTATION_HORIZONTAL, 2 };
    Gtk::Button m_close, m_minimise, m_zoom;
    Glib::RefPtr<Gtk::CssProvider> m_colorStyle;
    std::vector<KVNotificationCenter::Observation> m_observations;
    // Where the window was last placed or seen: a hidden window is not asked, since the window
    // system no longer knows where it is, and a window system that never says where a window is
    // (Wayland) keeps the origin it was placed at.
    std::optional<KVWindowFrame> m_lastFrame;
    KVWeakFactory<KVMainWindowController> m_weakFactory { this };
};
