#include "TestRunningApplication.h"
#include "TestHttpServer.h"
#include "TestLayout.h"
#include "TestWait.h"
#include "logic/stores/KVBehaviorManager.h"
#include "shell/AppDelegate.h"
#include "shell/KVDockTile.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/container.h>
#include <gtkmm/window.h>
#include <set>

using namespace std::chrono_literals;

namespace {

using Rect = KVDockMonitorSelection::Rect;

// A page whose every pixel says where it is: red counts the points from the left, blue from the
// top (0 to 255 over the first 256 points), so a picture of it tells which part of it was taken.
const char* const gradientPage = "<html><body style='margin:0;height:2000px;"
                                 "background:linear-gradient(to right, rgb(0,0,0), rgb(255,0,0)) 0 0/256px 100% no-repeat,"
                                 "linear-gradient(to bottom, rgb(0,0,0), rgb(0,0,255)) 0 0/100% 256px no-repeat;"
                                 "background-blend-mode:screen'></body></html>";
const char* const greenPage = "<html><body style='margin:0;height:2000px;background:rgb(0,255,0)'></body></html>";

struct Pixel {
    int red, green, blue, alpha;
};

Pixel pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y)
{
    const guint8* p = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
    return { p[0], p[1], p[2], image->get_has_alpha() ? p[3] : 255 };
}

Glib::RefPtr<Gdk::Pixbuf> windowIcon()
{
    auto icons = Gtk::Window::get_default_icon_list();
    return icons.empty() ? Glib::RefPtr<Gdk::Pixbuf>() : icons.front();
}

bool isGreen(Pixel p) { return p.green > 200 && p.red < 60 && p.blue < 60; }
bool isBlue(Pixel p) { return p.blue > 200 && p.red < 60 && p.green < 60; }

// One pointer event as the display would send it, delivered by the toolkit to the widget whose
// window it names, through its event handlers.
void sendPointer(Gtk::Widget& widget, GdkEventType type, double x, double y)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkEvent* event = gdk_event_new(type);
    GdkWindow* window = widget.get_window()->gobj();
    if (type == GDK_MOTION_NOTIFY) {
        event->motion.window = GDK_WINDOW(g_object_ref(window));
        event->motion.x = x;
        event->motion.y = y;
        event->motion.state = GDK_BUTTON1_MASK;
        event->motion.time = GDK_CURRENT_TIME;
    } else {
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.x = x;
        event->button.y = y;
        event->button.button = GDK_BUTTON_PRIMARY;
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        event->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Presses at the first point, moves through the others with the button held, and lets go.
void dragThrough(Gtk::Widget& widget, const std::vector<KVDockMonitorSelection::Point>& path)
{
    sendPointer(widget, GDK_BUTTON_PRESS, path.front().x, path.front().y);
    for (size_t index = 1; index < path.size(); ++index)
        sendPointer(widget, GDK_MOTION_NOTIFY, path[index].x, path[index].y);
    sendPointer(widget, GDK_BUTTON_RELEASE, path.back().x, path.back().y);
}

void click(Gtk::Widget& widget, double x, double y)
{
    sendPointer(widget, GDK_BUTTON_PRESS, x, y);
    sendPointer(widget, GDK_BUTTON_RELEASE, x, y);
}

// The real delegate on a real application, its first window on the gradient page of a real local
// server, with a plain blue standard icon the monitor's picture replaces.
struct MonitoredApplication : TestRunningApplication {
    TestHttpServer server;

    explicit MonitoredApplication(const char* name)
        : TestRunningApplication(name)
    {
        server.handle("/gradient", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = gradientPage;
            return response;
        });
        server.handle("/green", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = greenPage;
            return response;
        });
        auto blue = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 128, 128);
        blue->fill(0x0000ffff);
        KVDockTile::shared().setStandardImage(blue);
    }
    ~MonitoredApplication()
    {
        KVDockTile::shared().setCustomImage({});
        KVDockTile::shared().setStandardImage({});
    }

    void run(std::function<void()> script) { runAndQuit(std::move(script)); }

    KVMainWindowController& top() { return *delegate.getTopMainController(); }
    KVWebView& page() { return *top().tabController().selectedWebViewController()->webview(); }

    bool load(const std::string& path)
    {
        std::string url = server.url(path);
        top().tabController().openUrl(url);
        // Laid out too, so the page's place in the window is where it stays.
        return testWaitUntilIterating([&] { return !page().isLoading() && page().url() == url; }, 30s)
            && testWaitForLayout(GTK_WIDGET(page().widget().gobj()));
    }

    // Where the page view's origin lies in the overlay's coordinates (the window's tab area).
    std::pair<int, int> pageOrigin()
    {
        int x = -1, y = -1;
        page().widget().translate_coordinates(top().tabController().view(), 0, 0, x, y);
        return { x, y };
    }

    std::vector<std::string> dockMonitorTitles()
    {
        std::vector<std::string> titles;
        for (KVMainWindowController* controller : delegate.mainWindowControllers())
            titles.push_back(controller->mainMenu().dockMonitorItem().get_label());
        return titles;
    }

    // Where `widget`'s top left corner lies in the window.
    std::pair<int, int> inWindow(Gtk::Widget& widget)
    {
        int x = -1, y = -1;
        widget.translate_coordinates(*top().window().get_child(), 0, 0, x, y);
        return { x, y };
    }

    // The overlay once it is on screen and laid exactly over the window's tabs.
    Gtk::Widget& overlay()
    {
        KVDockMonitorSelectionView* view = delegate.dockMonitor().selectionView();
        EXPECT_TRUE(view);
        Gtk::Widget& tabs = top().tabController().view();
        EXPECT_TRUE(testWaitUntilIterating([&] {
            return view->get_mapped() && inWindow(*view) == inWindow(tabs) && view->get_allocated_width() == tabs.get_allocated_width()
                && view->get_allocated_height() == tabs.get_allocated_height();
        }, 10s)) << "the overlay covers the tabs";
        return *view;
    }

    // Whether an overlay of the dock monitor lies over the front window.
    bool windowHasOverlay()
    {
        auto* content = dynamic_cast<Gtk::Container*>(top().window().get_child());
        for (Gtk::Widget* child : content->get_children())
            if (dynamic_cast<KVDockMonitorSelectionView*>(child))
                return true;
        return false;
    }
};

// Whether `icon` is the picture of `square` (in the overlay's points) of the gradient page whose
// origin lies at `origin` in the overlay: each sampled point of the disc names its page point.
testing::AssertionResult showsSquareOfGradient(const Glib::RefPtr<Gdk::Pixbuf>& icon, const Rect& square, std::pair<int, int> origin)
{
    if (!icon || icon->get_width() != 128 || icon->get_height() != 128)
        return testing::AssertionFailure() << "no 128-pixel icon";
    if (pixelAt(icon, 1, 1).alpha != 0 || pixelAt(icon, 126, 126).alpha != 0)
        return testing::AssertionFailure() << "the corners are not cut away";
    for (int iconY : { 24, 64, 104 }) {
        for (int iconX : { 24, 64, 104 }) {
            double pageX = square.x - origin.first + (iconX + 0.5) * square.width / 128;
            double pageY = square.y - origin.second + (iconY + 0.5) * square.height / 128;
            Pixel p = pixelAt(icon, iconX, iconY);
            if (std::abs(p.red - pageX) > 3 || std::abs(p.blue - pageY) > 3 || p.green > 3 || p.alpha != 255)
                return testing::AssertionFailure() << "icon point " << iconX << "," << iconY << " shows page point " << p.red << ","
                                                   << p.blue << " (green " << p.green << ", alpha " << p.alpha << ") instead of "
                                                   << pageX << "," << pageY;
        }
    }
    return testing::AssertionSuccess();
}

} // namespace

// The drag from 100,100 to 160,130 selects the square 100,100,30,30; the window icon becomes the
// 128-pixel picture of that square of the page at once and follows the page every 2 seconds; the
// command then stops it and the standard icon returns. Every window's menu, also one opened
// later, says what the monitor does.
TEST(KVDockMonitor, ADraggedSquareOfThePageBecomesTheWindowIconUntilTheMonitorStops)
{
    MonitoredApplication app("DockMonitorRuns");
    app.run([&] {
        // With a second tab the tab bar lies between the overlay's top and the page.
        app.delegate.newTabClick();
        ASSERT_TRUE(app.load("/gradient"));
        ASSERT_TRUE(testWaitUntilIterating([&] { return app.pageOrigin().second > 0; }, 10s)) << "no tab bar above the page";
        auto origin = app.pageOrigin();
        // The square must lie on the gradient's first 256 points for its colours to say where.
        ASSERT_TRUE(origin.first >= 0 && origin.first <= 100 && origin.second >= 0 && origin.second <= 100) << origin.first << "," << origin.second;
        EXPECT_EQ(app.dockMonitorTitles(), std::vector<std::string> { "Start Dock Monitor" });

        app.delegate.toggleDockMonitor();
        EXPECT_EQ(app.dockMonitorTitles(), std::vector<std::string> { "Cancel Dock Monitor" });
        Gtk::Widget& overlay = app.overlay();
        // The menu bar and the toolbar above the tabs stay free for the pointer.
        EXPECT_GE(app.inWindow(overlay).second, app.inWindow(app.top().mainMenu().menuBar()).second + app.top().mainMenu().menuBar().get_allocated_height());
        dragThrough(overlay, { { 100, 100 }, { 130, 110 }, { 160, 130 } });

        EXPECT_EQ(app.delegate.dockMonitor().dockMonitorRect(), (Rect { 100, 100, 30, 30 }));
        EXPECT_TRUE(app.delegate.dockMonitor().isRunning());
        EXPECT_EQ(app.dockMonitorTitles(), std::vector<std::string> { "Stop Dock Monitor" });
        EXPECT_TRUE(testWaitUntilIterating([&] { return showsSquareOfGradient(windowIcon(), { 100, 100, 30, 30 }, origin); }, 10s))
            << showsSquareOfGradient(windowIcon(), { 100, 100, 30, 30 }, origin).message();
        // The browser window keeps an icon of its own, which the desktop is given: it follows too.
        EXPECT_TRUE(showsSquareOfGradient(app.top().window().get_icon(), { 100, 100, 30, 30 }, origin));

        // The same view, another page: the next capture of the timer shows it.
        ASSERT_TRUE(app.load("/green"));
        EXPECT_TRUE(testWaitUntilIterating([&] { return isGreen(pixelAt(windowIcon(), 64, 64)); }, 10s));

        app.delegate.newWindowClick();
        EXPECT_EQ(app.dockMonitorTitles(), (std::vector<std::string> { "Stop Dock Monitor", "Stop Dock Monitor" }));

        app.delegate.toggleDockMonitor();
        EXPECT_FALSE(app.delegate.dockMonitor().isRunning());
        EXPECT_EQ(app.delegate.dockMonitor().selectionView(), nullptr);
        EXPECT_FALSE(KVDockTile::shared().hasCustomImage());
        EXPECT_TRUE(isBlue(pixelAt(windowIcon(), 64, 64))) << "the standard icon is back";
        for (KVMainWindowController* controller : app.delegate.mainWindowControllers())
            EXPECT_TRUE(isBlue(pixelAt(controller->window().get_icon(), 64, 64)));
        EXPECT_EQ(app.dockMonitorTitles(), (std::vector<std::string> { "Start Dock Monitor", "Start Dock Monitor" }));
    });
}

TEST(KVDockMonitor, TheCommandWhileSelectingCancelsWithoutStarting)
{
    MonitoredApplication app("DockMonitorCancels");
    app.run([&] {
        ASSERT_TRUE(app.load("/gradient"));
        app.delegate.toggleDockMonitor();
        ASSERT_NE(app.delegate.dockMonitor().selectionView(), nullptr);
        app.overlay();
        EXPECT_TRUE(app.windowHasOverlay());
        app.delegate.toggleDockMonitor();
        EXPECT_FALSE(app.windowHasOverlay());
        EXPECT_EQ(app.delegate.dockMonitor().selectionView(), nullptr);
        EXPECT_FALSE(app.delegate.dockMonitor().isRunning());
        EXPECT_FALSE(KVDockTile::shared().hasCustomImage());
        EXPECT_EQ(app.dockMonitorTitles(), std::vector<std::string> { "Start Dock Monitor" });

        // A click without a drag selects nothing and starts nothing either.
        app.delegate.toggleDockMonitor();
        click(app.overlay(), 200, 200);
        EXPECT_FALSE(app.delegate.dockMonitor().isRunning());
        EXPECT_FALSE(KVDockTile::shared().hasCustomImage());
    });
}

// A plain click puts the overlay of a running monitor away and offers the edit command, which
// brings it back over the square; moving the square by its inside moves the picture with it,
// and a handle resizes it from the opposite corner.
TEST(KVDockMonitor, EditingMovesAndResizesTheWatchedSquare)
{
    MonitoredApplication app("DockMonitorEdits");
    app.run([&] {
        ASSERT_TRUE(app.load("/gradient"));
        auto origin = app.pageOrigin();
        app.delegate.toggleDockMonitor();
        dragThrough(app.overlay(), { { 100, 100 }, { 160, 130 } });
        ASSERT_TRUE(app.delegate.dockMonitor().isRunning());
        KVMainMenu& menu = app.top().mainMenu();
        EXPECT_FALSE(menu.editDockMonitorItem().get_visible());

        click(app.overlay(), 300, 300);
        EXPECT_FALSE(app.windowHasOverlay());
        EXPECT_TRUE(menu.editDockMonitorItem().get_visible());
        EXPECT_TRUE(app.delegate.dockMonitor().isRunning()) << "the monitor runs on";

        app.delegate.editDockMonitor();
        EXPECT_FALSE(menu.editDockMonitorItem().get_visible());
        KVDockMonitorSelectionView* view = app.delegate.dockMonitor().selectionView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->selectionRect(), (Rect { 100, 100, 30, 30 }));
        EXPECT_TRUE(view->showsHandles());

        // Moved by its inside: 20 right, 40 down, the same size.
        dragThrough(app.overlay(), { { 110, 110 }, { 120, 130 }, { 130, 150 } });
        EXPECT_EQ(app.delegate.dockMonitor().dockMonitorRect(), (Rect { 120, 140, 30, 30 }));
        EXPECT_TRUE(testWaitUntilIterating([&] { return showsSquareOfGradient(windowIcon(), { 120, 140, 30, 30 }, origin); }, 10s))
            << showsSquareOfGradient(windowIcon(), { 120, 140, 30, 30 }, origin).message();

        // The top left handle, dragged up and left: the bottom right corner stays at 150,170.
        dragThrough(app.overlay(), { { 121, 141 }, { 100, 110 }, { 90, 110 } });
        EXPECT_EQ(app.delegate.dockMonitor().dockMonitorRect(), (Rect { 90, 110, 60, 60 }));
        EXPECT_TRUE(testWaitUntilIterating([&] { return showsSquareOfGradient(windowIcon(), { 90, 110, 60, 60 }, origin); }, 10s))
            << showsSquareOfGradient(windowIcon(), { 90, 110, 60, 60 }, origin).message();
        app.delegate.toggleDockMonitor();
    });
}

// The outline's dashes walk while the overlay is on screen, and the frames stop once it is not.
TEST(KVDockMonitor, TheOutlineAnimatesOnlyWhileTheOverlayIsShown)
{
    MonitoredApplication app("DockMonitorAnimates");
    app.run([&] {
        ASSERT_TRUE(app.load("/gradient"));
        app.delegate.toggleDockMonitor();
        KVDockMonitorSelectionView* view = app.delegate.dockMonitor().selectionView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isAnimating());
        std::set<double> phases;
        EXPECT_TRUE(testWaitUntilIterating([&] {
            phases.insert(view->linePhase());
            return phases.size() >= 3;
        }, 10s));
        for (double phase : phases)
            EXPECT_TRUE(phase >= 0 && phase < 15) << phase;
        app.delegate.toggleDockMonitor();
        app.delegate.toggleDockMonitor();
        click(app.overlay(), 200, 200);
        view = app.delegate.dockMonitor().selectionView();
        EXPECT_FALSE(view->get_mapped());
        EXPECT_FALSE(view->isAnimating());
    });
}

// The watched tab's window closes under the running monitor: a capture then finds no page and
// leaves the icon as it was.
TEST(KVDockMonitor, AClosedWatchedPageLeavesTheIconAsItWas)
{
    MonitoredApplication app("DockMonitorClosedPage");
    app.run([&] {
        ASSERT_TRUE(app.load("/gradient"));
        auto origin = app.pageOrigin();
        app.delegate.toggleDockMonitor();
        dragThrough(app.overlay(), { { 100, 100 }, { 160, 130 } });
        ASSERT_TRUE(testWaitUntilIterating([&] { return showsSquareOfGradient(windowIcon(), { 100, 100, 30, 30 }, origin); }, 10s));
        KVBehaviorManager::sharedManager().setCloseApplication(true);
        KVMainWindowController& watched = app.top();
        app.delegate.newWindowClick();
        app.delegate.windowShouldClose(watched);
        KVBehaviorManager::sharedManager().setCloseApplication(false);
        ASSERT_EQ(app.delegate.mainWindowControllers().size(), 1u);
        // The closed window's controller and its page go once the main loop is idle.
        bool idle = false;
        Glib::signal_idle().connect_once([&] { idle = true; }, Glib::PRIORITY_LOW);
        ASSERT_TRUE(testWaitUntilIterating([&] { return idle; }, 10s));
        app.delegate.dockMonitor().updateDockMonitor();
        EXPECT_TRUE(app.delegate.dockMonitor().isRunning());
        EXPECT_TRUE(showsSquareOfGradient(windowIcon(), { 100, 100, 30, 30 }, origin));
        app.delegate.toggleDockMonitor();
    });
}
