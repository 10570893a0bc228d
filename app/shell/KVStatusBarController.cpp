/*
 * Runs the tray mode: the tab view of one browser window is lent to an undecorated pop-over that a
 * tray icon opens and closes, while the windows are hidden. showAsStatusItem enters the mode and
 * setupStatusBarIcon builds the icon, its menu and the pop-over. A click on the icon reaches
 * showPopUpBrowser; switchToNormalMode hands the content back and ends with removeStatusItem. A
 * non-null m_browserPopOver means the mode is on. m_contentSize holds the pop-over's present size,
 * and m_showing numbers its openings so that late focus callbacks can be told from current ones.
 */
#include "shell/KVStatusBarController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVBehaviorManager.h"
#include "shell/KVDockTile.h"
#include "shell/KVMainWindowController.h"

#include <cmath>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <glibmm/main.h>

namespace {

// Whole pixels for GTK, which wants sizes of at least 1: 399.6 gives 400, and 0.3 gives 1 instead
// of 0.
int points(double value)
{
    return std::max(1, static_cast<int>(std::lround(value)));
}

} // namespace

KVStatusBarController::KVStatusBarController(GDBusConnection* connection, std::string id, std::string title, KVBehaviorManager& behavior,
                                             Application application)
    : m_connection(KVGObjectRef<GDBusConnection>::retain(connection))
    , m_id(std::move(id))
    , m_title(std::move(title))
    , m_behavior(behavior)
    , m_application(std::move(application))
{
}

KVStatusBarController::~KVStatusBarController()
{
    // The slot captures this while the dock tile is shared, so it must not fire once the
    // controller is gone.
    m_iconChanged.disconnect();
    // The content belongs to its window controller, not to the pop-over.
    m_resizingView.reset();
    if (m_popOverContent)
        m_popOverContent->remove();
}

// Does nothing while the mode is on, and gives up when no window can be had to lend its content.
void KVStatusBarController::showAsStatusItem(bool fromCommand)
{
    if (m_browserPopOver)
        return;
    KVMainWindowController* controller = m_application.topMainController();
    if (!controller)
        controller = m_application.newHiddenMainController();
    if (!controller)
        return;
    setupStatusBarIcon(*controller);
    // After a command the page on show stays; otherwise the tab goes to the home page.
    if (!fromCommand)
        controller->tabController().goHome();
    // Stored before the tray has answered; switchToNormalMode sets it back.
    m_behavior.setStatusBarMode(true);
    m_behavior.save();
    // Without a tray the icon would never show and the hidden windows could not be reached again.
    m_statusItemView->registerWithWatcher([this](bool registered) {
        // The answer may come after the mode has ended; then the item view is gone and there is
        // nothing to undo.
        if (registered || !m_statusItemView)
            return;
        g_message("The desktop has no tray: staying in regular mode");
        m_application.switchToNormalMode();
        m_application.trayMissing();
    });
}

// The order matters: the sizes and the window list are read first, then the content moves into the
// pop-over, and only then are the windows hidden.
void KVStatusBarController::setupStatusBarIcon(KVMainWindowController& controller)
{
    std::vector<KVStatusBarMenu::Item> items {
        { "Add Tab", [this] {
             // Checked at click time, since the window may have gone after the menu was built.
             if (m_statusItemView && m_statusItemView->windowController)
                 m_statusItemView->windowController->tabController().addNewTab();
         } },
        { "Switch to Regular Mode", [this] { m_application.switchToNormalMode(); } },
        { "Preferences", [this] { m_application.showPreferences(); } },
        { "Quit", [this] { m_application.quit(); } },
    };
    m_menu = std::make_unique<KVStatusBarMenu>(m_connection.get(), std::move(items));
    m_statusItemView = std::make_unique<KVStatusBarItemView>(
        m_connection.get(), m_id, m_title, KVStatusBarMenu::objectPath,
        [this](std::optional<std::pair<int, int>> where) { showPopUpBrowser(where); },
        [this](std::optional<std::pair<int, int>>) { showStatusBarMenu(); });
    redrawIcon();
    m_iconChanged = KVDockTile::shared().signalChanged().connect([this] { redrawIcon(); });

    KVStatusBarItemView& view = *m_statusItemView;
    view.windowController = &controller;
    int windowHeight = 0, windowWidth = 0;
    controller.window().get_size(windowWidth, windowHeight);
    // The height the window spends on things other than the tabs: 800 with a tab view of 690 gives
    // 110. It has to be read while the view still sits in the window, before takeOutContent.
    view.toolBarHeight = std::max(0, windowHeight - controller.tabController().view().get_allocated_height());
    // Taken before the pop-over is made, so the pop-over is not among the windows hidden below.
    auto windows = m_application.allWindows();
    view.contentViewController = &controller.tabController();
    Gtk::Widget& content = controller.takeOutContent();

    m_browserPopOver = std::make_unique<Gtk::Window>();
    Gtk::Window& popOver = *m_browserPopOver;
    popOver.set_decorated(false);
    popOver.set_skip_taskbar_hint(true);
    popOver.set_skip_pager_hint(true);
    popOver.set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
    popOver.set_keep_above(true);
    popOver.set_title(m_title);
    if (auto application = controller.window().get_application())
        application->add_window(popOver);
    m_popOverContent = std::make_unique<Gtk::Overlay>();
    m_popOverContent->add(content);
    popOver.add(*m_popOverContent);
    m_popOverContent->show();
    content.show();
    auto size = m_contentSize = popOverSize();
    popOver.set_default_size(points(size.width), points(size.height));
    popOver.resize(points(size.width), points(size.height));
    // Until the pop-over has had the focus once in this showing, losing it means nothing and is
    // ignored.
    popOver.signal_focus_in_event().connect([this](GdkEventFocus*) {
        m_focusedThisShowing = true;
        return false;
    });
    popOver.signal_focus_out_event().connect([this](GdkEventFocus*) {
        // Judged at idle, when the focus has moved on to its new place and a dialog can be
        // recognised. The number of the showing goes along, so that popOverLostFocus can drop a
        // late call.
        if (m_focusedThisShowing)
            Glib::signal_idle().connect_once([this, showing = m_showing] { popOverLostFocus(showing); });
        return false;
    });
    // Returning true keeps GTK from destroying the window on a close request; the next click on
    // the icon shows it again.
    popOver.signal_delete_event().connect([this](GdkEventAny*) {
        m_browserPopOver->hide();
        return true;
    });

    view.arrayWindows = windows;
    for (Gtk::Window* window : windows)
        window->hide();

    // The grip reads and changes the size only through these two callbacks, so m_contentSize has
    // to be set before it is placed.
    m_resizingView = std::make_unique<KVResizingView>(
        [this] { return m_contentSize; },
        [this](KVStatusBarLayout::Size size) { resizePopOver(size); });
    m_popOverContent->add_overlay(*m_resizingView);
    m_resizingView->show();
    m_resizingView->positionMyself();
}

KVStatusBarLayout::Size KVStatusBarController::popOverSize() const
{
    auto [width, height] = m_behavior.popOverSize();
    return { static_cast<double>(width), static_cast<double>(height) };
}

void KVStatusBarController::resizePopOver(KVStatusBarLayout::Size size)
{
    int x = 0, y = 0;
    // Read before m_contentSize is overwritten, for the centring below: growing from 400 to 460 at
    // x 1000 moves the window to 1000 - 60 / 2 = 970. As y stays, the height grows downwards.
    int oldWidth = points(m_contentSize.width);
    m_browserPopOver->get_position(x, y);
    // Kept with its fractions, so that small drag steps are not lost to rounding.
    m_contentSize = size;
    int width = points(size.width), height = points(size.height);
    m_browserPopOver->resize(width, height);
    // It grows on both sides, so it stays centred under the tray icon.
    m_browserPopOver->move(x - (width - oldWidth) / 2, y);
    auto [storedWidth, storedHeight] = KVStatusBarLayout::storedSize(size);
    m_behavior.setPopOverWidth(storedWidth);
    m_behavior.setPopOverHeight(storedHeight);
    m_behavior.save();
}

// Suppose the focus leaves during showing 3, and the pop-over is closed and opened again before
// the idle call runs. The call then brings 3 while m_showing is 4, and the new showing stays open.
void KVStatusBarController::popOverLostFocus(unsigned showing)
{
    if (showing != m_showing || !m_browserPopOver || !m_browserPopOver->get_visible() || m_browserPopOver->is_active())
        return;
    // A dialog of the pop-over's page takes the focus without closing it.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_transient_for() == m_browserPopOver.get() && window->get_visible())
            return;
    m_browserPopOver->hide();
}

void KVStatusBarController::redrawIcon()
{
    if (m_statusItemView)
        m_statusItemView->setImage(KVDockTile::shared().image(), KVDockTile::shared().badgeLabel());
}

// Works as a toggle: an open pop-over is only hidden. A null position means that the click's place
// is unknown.
void KVStatusBarController::showPopUpBrowser(std::optional<std::pair<int, int>> where)
{
    if (!m_browserPopOver || !m_statusItemView)
        return;
    Gtk::Window& popOver = *m_browserPopOver;
    if (popOver.get_visible()) {
        popOver.hide();
        return;
    }
    KVStatusBarItemView& view = *m_statusItemView;
    if (!view.windowController) {
        // The window whose content the pop-over showed went away; a new one lends its content.
        if (KVMainWindowController* controller = m_application.newHiddenMainController()) {
            view.windowController = controller;
            view.contentViewController = &controller->tabController();
            m_popOverContent->add(controller->takeOutContent());
            controller->tabController().view().show();
        }
    }
    double width = m_contentSize.width, height = m_contentSize.height;
    auto display = Gdk::Display::get_default();
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (display)
        monitor = where ? display->get_monitor_at_point(where->first, where->second) : display->get_primary_monitor();
    // GDK may name no primary monitor, and then the first one stands in. With no monitor at all
    // the pop-over opens without being moved.
    if (display && !monitor && display->get_n_monitors() > 0)
        monitor = display->get_monitor(0);
    if (monitor) {
        Gdk::Rectangle workArea;
        monitor->get_workarea(workArea);
        std::optional<KVStatusBarLayout::Point> click;
        if (where)
            click = KVStatusBarLayout::Point { static_cast<double>(where->first), static_cast<double>(where->second) };
        auto origin = KVStatusBarLayout::popOverOrigin(click, { width, height },
                                                       { static_cast<double>(workArea.get_x()), static_cast<double>(workArea.get_y()),
                                                         static_cast<double>(workArea.get_width()), static_cast<double>(workArea.get_height()) });
        popOver.move(static_cast<int>(origin.x), static_cast<int>(origin.y));
    }
    // The number and the flag change before show, because the focus-in that show and present bring
    // about sets the flag again.
    ++m_showing;
    m_focusedThisShowing = false;
    popOver.show();
    popOver.present();
    if (m_behavior.autoRefreshTheViewOnLoad())
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::reload, { &popOver });
}

void KVStatusBarController::showStatusBarMenu()
{
    if (!m_browserPopOver || !m_statusItemView || !m_statusItemView->windowController || !m_menu)
        return;
    m_menu->popUpAtPointer();
}

// Returns the window that got its content back, or null when that window is gone and only the tray
// parts were taken down.
KVMainWindowController* KVStatusBarController::switchToNormalMode()
{
    m_behavior.setStatusBarMode(false);
    m_behavior.save();
    KVStatusBarItemView* view = m_statusItemView.get();
    if (!view || !view->windowController || !view->contentViewController) {
        removeStatusItem();
        return nullptr;
    }
    KVMainWindowController& controller = *view->windowController;
    KVWindowFrame frame = controller.frame();
    // The frame counts y from the bottom, so its top edge is y + height. If a height of 300 at y
    // 200 became 600, the new y would be 200 + 300 - 600 = -100 and the top would stay at 500.
    auto size = KVStatusBarLayout::switchBackSize({ frame.width, frame.height });
    view->contentViewController->restoreHeightConstraints();

    m_browserPopOver->hide();
    m_resizingView.reset();
    // A GTK widget has one parent, so the content must leave the overlay before putBackContent can
    // place it in the window.
    m_popOverContent->remove();
    auto windows = std::move(view->arrayWindows);
    view->arrayWindows.clear();
    controller.putBackContent();
    // The window keeps its top left corner; only a small one changes size.
    controller.setFrame({ frame.x, frame.y + frame.height - size.height, size.width, size.height });

    for (Gtk::Window* window : windows)
        if (window != &controller.window())
            window->show();
    // Its own window comes back in front, also when it was made while the mode lasted.
    controller.window().show();
    controller.window().present();
    removeStatusItem();
    return &controller;
}

// switchToNormalMode calls this after the content has gone back; the overlay is then empty and
// there is nothing left to take out of it.
void KVStatusBarController::removeStatusItem()
{
    m_iconChanged.disconnect();
    m_resizingView.reset();
    if (m_popOverContent)
        m_popOverContent->remove();
    // The pop-over may be the window whose focus change led here; it goes once that is over.
    if (m_browserPopOver) {
        m_browserPopOver->hide();
        if (auto application = m_browserPopOver->get_application())
            application->remove_window(*m_browserPopOver);
        // The empty callback only keeps the two widgets alive until the idle call is over. They
        // are held by shared_ptr because a slot must be copyable. Moving them out leaves both
        // members null at once, so a queued popOverLostFocus stops and showAsStatusItem can start
        // afresh.
        Glib::signal_idle().connect_once([popOver = std::shared_ptr<Gtk::Window>(std::move(m_browserPopOver)),
                                          content = std::shared_ptr<Gtk::Overlay>(std::move(m_popOverContent))] {});
    }
    m_statusItemView.reset();
    m_menu.reset();
}
