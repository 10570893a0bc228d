#pragma once

#include "logic/base/KVGObjectRef.h"
#include "shell/KVResizingView.h"
#include "shell/KVStatusBarItemView.h"
#include "shell/KVStatusBarMenu.h"

#include <functional>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVBehaviorManager;
class KVMainWindowController;

// The tray mode: the icon in the desktop's tray, its menu, and the pop-over that holds the tab
// controller taken out of a browser window. It carries out the steps of entering and leaving the
// mode; the application delegate owns it and hands it what it needs of the windows.
class KVStatusBarController {
public:
    struct Application {
        std::function<KVMainWindowController*()> topMainController;
        // A browser window controller with its first tab, its window not shown.
        std::function<KVMainWindowController*()> newHiddenMainController;
        std::function<std::vector<Gtk::Window*>()> allWindows;
        std::function<void()> switchToNormalMode;
        std::function<void()> showPreferences;
        std::function<void()> quit;
        // The desktop has no tray to take the icon; the mode has been left again.
        std::function<void()> trayMissing;
    };

    KVStatusBarController(GDBusConnection* connection, std::string id, std::string title, KVBehaviorManager& behavior, Application application);
    ~KVStatusBarController();
    KVStatusBarController(const KVStatusBarController&) = delete;
    KVStatusBarController& operator=(const KVStatusBarController&) = delete;

    // `fromCommand`: a menu command asked, so the pages stay as they are; at start-up they go home.
    void showAsStatusItem(bool fromCommand);
    void setupStatusBarIcon(KVMainWindowController& controller);
    // Shows the pop-over near where the tray was clicked, or closes it when it is shown.
    void showPopUpBrowser(std::optional<std::pair<int, int>> where = std::nullopt);
    void showStatusBarMenu();
    // Leaves the mode; the window that held the pop-over's content when there is one, to bring forward.
    KVMainWindowController* switchToNormalMode();

    Gtk::Window* browserPopOver() { return m_browserPopOver.get(); }
    KVStatusBarItemView* statusItemView() { return m_statusItemView.get(); }
    KVResizingView* resizingView() { return m_resizingView.get(); }

private:
    void removeStatusItem();
    void popOverLostFocus(unsigned showing);
    KVStatusBarLayout::Size popOverSize() const;
    void resizePopOver(KVStatusBarLayout::Size size);
    void redrawIcon();

    KVGObjectRef<GDBusConnection> m_connection;
    std::string m_id;
    std::string m_title;
    KVBehaviorManager& m_behavior;
    Application m_application;
    std::unique_ptr<KVStatusBarMenu> m_menu;
    std::unique_ptr<KVStatusBarItemView> m_statusItemView;
    std::unique_ptr<Gtk::Window> m_browserPopOver;
    std::unique_ptr<Gtk::Overlay> m_popOverContent;
    std::unique_ptr<KVResizingView> m_resizingView;
    sigc::connection m_iconChanged;
    // What the pop-over was last asked to be; the window system tells its new size only later.
    KVStatusBarLayout::Size m_contentSize;
    // Counts the pop-over's openings: a focus change that belongs to an earlier opening (it may
    // arrive after the next one) must not close it.
    unsigned m_showing = 0;
    bool m_focusedThisShowing = false;
};
