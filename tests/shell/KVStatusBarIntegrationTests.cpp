/*
 * Drives the real application delegate against a tray double on the test process's session bus and
 * checks the tray mode from entry to exit. A test creates its watcher first, then the application
 * fixture, then passes a script to run(), which executes it inside the main loop and quits the
 * application afterwards. Scripts wait by iterating that loop, because bus calls, page loads and
 * resizes finish there. The managers and the dock tile are shared by the whole process and partly
 * stored on disk, so what one test changes has to be put back before the next one starts. One test
 * leaves the watcher out to check that the mode is refused.
 */
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestStatusNotifierWatcher.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVRestoreManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/AppDelegate.h"
#include "shell/KVDockTile.h"

#include <cstdlib>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <array>
#include <map>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// The bus the application and the tray double share.
const std::string& trayBusAddress()
{
    return testProcessBusAddress();
}

// The notice a person would see, written down instead.
class TrayQuestions : public KVUserQuestions {
public:
    // Grows by one for each question, in order, so an empty list after entering the mode means
    // that nothing was refused.
    std::vector<Question> asked;

    // Answers with the default before returning, so no dialog can hold up the main loop while a
    // script is waiting.
    void ask(GtkWidget*, const Question& question, std::function<void(int answer)> onAnswer) override
    {
        asked.push_back(question);
        onAnswer(question.defaultAnswer);
    }
    void chooseSaveLocation(GtkWidget*, const std::string&, const std::string&, std::function<void(std::optional<std::string>)> onChosen) override
    {
        // Fails the test but still calls back with no choice, so the caller is not left waiting
        // for an answer. The three overrides below do the same.
        ADD_FAILURE() << "the tray asked where to save";
        onChosen(std::nullopt);
    }
    void askForCredentials(GtkWidget*, const std::string&, std::function<void(std::optional<Credentials>)> onAnswer) override
    {
        ADD_FAILURE() << "the tray asked for a sign-in";
        onAnswer(std::nullopt);
    }
    void chooseFiles(GtkWidget*, bool, GtkFileFilter*, std::function<void(std::optional<std::vector<std::string>>)> onChosen) override
    {
        ADD_FAILURE() << "the tray asked for files";
        onChosen(std::nullopt);
    }
    void askScriptDialog(GtkWidget*, const ScriptDialog&, std::function<void(ScriptDialogAnswer)> onAnswer) override
    {
        ADD_FAILURE() << "the tray showed a page's dialog";
        onAnswer({});
    }
    void presentActiveWindow() override { }
    void bringApplicationForward() override { }
};

// The real delegate on a real application object, on the tray's bus, with a home page served.
struct TrayApplication {
    // Members are destroyed in reverse order, so the server goes last and still answers while the
    // delegate is being torn down.
    TestHttpServer server;
    AppDelegate delegate;
    TrayQuestions questions;
    Glib::RefPtr<KVApplication> application;

    // The name and the process id together form the application id. Two fixtures in one process
    // therefore need different names, as the two rows of the switching-back test have.
    explicit TrayApplication(const char* name)
    {
        // Called only for its effect, since the address is dropped. In the test without a watcher
        // nothing else asks for the bus before the application is created.
        trayBusAddress();
        for (const char* path : { "/home", "/refreshed" })
            server.handle(path, [](const TestHttpRequest&) {
                return TestHttpResponse { .body = "<html><head><title>Tray home</title></head><body>the site</body></html>" };
            });
        // Set before the application exists, because the interface loads later, through the
        // callback below, and must find the served page as its home.
        KVSettingsManager::sharedManager().setUrl(server.url("/home"));
        application = KVApplication::create(std::string("com.sitewrap.test.") + name + "_" + std::to_string(::getpid()), delegate,
                                            [this](KVApplication& app) { delegate.loadMainInterface(app); });
        delegate.setApplication(application);
        // Answers yes without asking, so that terminate() at the end of run() is not held up by a
        // question.
        delegate.setQuitQuestion([] { return true; });
        delegate.setTrayQuestions(questions);
    }

    ~TrayApplication()
    {
        // The behaviour manager outlives this object and is saved to disk. Without these lines the
        // next test would start in the tray mode, or with the 420 by 405 pop-over that the grip
        // test leaves behind.
        KVBehaviorManager::sharedManager().setStatusBarMode(false);
        KVBehaviorManager::sharedManager().setPopOverWidth(400);
        KVBehaviorManager::sharedManager().setPopOverHeight(400);
        KVBehaviorManager::sharedManager().save();
    }

    // The application quits after the script, also when a failed assertion left it early.
    void run(std::function<void()> script)
    {
        // The callback waits until run() below iterates the main loop, so scripts can rely on a
        // first main window being there. A failed ASSERT returns from the script's own lambda
        // only, which is why terminate() is still reached.
        Glib::signal_idle().connect_once([this, script = std::move(script)] {
            script();
            delegate.terminate();
        });
        // A writable array, because run() takes char** and a string literal does not convert to
        // that. The argument list ends with a null pointer that the count of 1 leaves out.
        char program[] = "Sitewrap";
        char* argv[] = { program, nullptr };
        application->run(1, argv);
    }

    // Null both before there is a status bar controller and while that controller has no pop-over,
    // so a wait has to test the pointer before it asks for visibility.
    Gtk::Window* popOver() { return delegate.statusBarController() ? delegate.statusBarController()->browserPopOver() : nullptr; }
    // Looks at the main windows only. A visible pop-over does not count, which lets tests require
    // the pop-over to be open and this to be false at the same moment.
    bool anyWindowVisible()
    {
        for (KVMainWindowController* controller : delegate.mainWindowControllers())
            if (controller->window().get_visible())
                return true;
        return false;
    }
};

bool storedStatusBarMode()
{
    // Reads the file instead of the manager, so the mode counts only once it has been saved. A
    // missing file is read as "null" and broken JSON gives a discarded value instead of an
    // exception; neither is an object, so both mean false.
    auto stored = nlohmann::json::parse(KVAtomicFile::read(KVBehaviorManager::defaultPath()).value_or("null"), nullptr, false);
    return stored.is_object() && stored.value("statusBarKey", false);
}

std::vector<std::string> menuLabels(GVariant* layoutReply)
{
    std::vector<std::string> labels;
    // The reply holds a revision and then the root entry, and an entry is its id, its properties
    // and its children. Child 1 of the reply is thus the root, and child 2 of the root the list of
    // menu items.
    KVGVariant layout(g_variant_get_child_value(layoutReply, 1));
    KVGVariant children(g_variant_get_child_value(layout.get(), 2));
    for (gsize index = 0; index < g_variant_n_children(children.get()); ++index) {
        // Children come wrapped in a variant each, so they are unwrapped before their properties,
        // at index 1, can be read.
        KVGVariant boxed(g_variant_get_child_value(children.get(), index));
        KVGVariant child(g_variant_get_variant(boxed.get()));
        KVGVariant properties(g_variant_get_child_value(child.get(), 1));
        const gchar* label = nullptr;
        // "&s" lends a pointer into the properties instead of copying the text; the string is
        // built while they are still held. An item without a label gives an empty string, so the
        // list keeps one entry per item.
        labels.push_back(g_variant_lookup(properties.get(), "label", "&s", &label) ? label : "");
    }
    return labels;
}

// The colour of one pixel of the item's pixmap `side` square, as (alpha, red, green, blue).
std::optional<std::array<int, 4>> pixmapPixel(GVariant* pixmaps, int side, int x, int y)
{
    // The item offers its picture in several sizes, so the one asked for is searched for; nullopt
    // means that it is not among them.
    for (gsize index = 0; index < g_variant_n_children(pixmaps); ++index) {
        KVGVariant pixmap(g_variant_get_child_value(pixmaps, index));
        gint32 width = 0, height = 0;
        KVGVariant bytes;
        // "@ay" hands over a reference to the byte array, and the data pointer below points into
        // it, so bytes has to live as long as the pixel is being read.
        g_variant_get(pixmap.get(), "(ii@ay)", &width, &height, bytes.out());
        gsize size = 0;
        const auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
        // The length check also keeps the index below in range: side 22 needs 22 * 22 * 4 = 1936
        // bytes.
        if (width != side || height != side || size != static_cast<gsize>(side * side * 4))
            continue;
        // Rows follow each other without padding, four bytes a pixel. For side 22 the pixel at 8,
        // 9 starts at byte (9 * 22 + 8) * 4 = 824.
        const guint8* pixel = data + (y * side + x) * 4;
        return std::array<int, 4> { pixel[0], pixel[1], pixel[2], pixel[3] };
    }
    return std::nullopt;
}

} // namespace

TEST(KVStatusBar, EnteringTheModeRegistersTheIconAndHidesTheWindowsAndActivateShowsTheSiteInThePopOver)
{
    TestStatusNotifierWatcher watcher(trayBusAddress());
    TrayApplication running("TrayEnter");
    running.run([&] {
        // A second window, so that entering the mode has to hide every window and not just the one
        // in front.
        running.delegate.newWindowClick();
        ASSERT_EQ(running.delegate.mainWindowControllers().size(), 2u);
        ASSERT_TRUE(running.anyWindowVisible());
        running.delegate.showAsStatusItem(false);
        ASSERT_TRUE(testWaitUntilIterating([&] { return !watcher.items().empty(); }, 20s));
        EXPECT_EQ(watcher.items().size(), 1u);
        EXPECT_FALSE(running.anyWindowVisible());
        // Hidden, not closed.
        EXPECT_EQ(running.delegate.mainWindowControllers().size(), 2u);
        // Read while the application is still running, so the mode must be saved on entry and not
        // first at quit.
        EXPECT_TRUE(storedStatusBarMode());
        EXPECT_TRUE(running.questions.asked.empty());

        const auto& item = watcher.items().front();
        struct Expected {
            const char* property;
            std::string value;
        };
        // Asked over the bus, as a tray would ask. Each failure names its property through the
        // trace.
        for (const Expected& expected : { Expected { "Id", KVBundle::mainBundle().bundleIdentifier() }, Expected { "Category", "ApplicationStatus" },
                                          Expected { "Status", "Active" }, Expected { "Title", AppDelegate::appName() },
                                          Expected { "Menu", "/MenuBar" } }) {
            SCOPED_TRACE(expected.property);
            auto reply = watcher.itemProperty(item, expected.property);
            ASSERT_TRUE(reply.value) << reply.error;
            EXPECT_EQ(g_variant_get_string(reply.value.get(), nullptr), expected.value);
        }
        // False tells the tray to send a click as Activate; with true it would open the menu
        // instead, and the pop-over could not be reached by a click.
        auto itemIsMenu = watcher.itemProperty(item, "ItemIsMenu");
        ASSERT_TRUE(itemIsMenu.value) << itemIsMenu.error;
        EXPECT_FALSE(g_variant_get_boolean(itemIsMenu.value.get()));

        // A click as a tray in a top panel sends it.
        auto clicked = watcher.callItem(item, "Activate", g_variant_new("(ii)", 700, 12));
        EXPECT_TRUE(clicked.error.empty()) << clicked.error;
        ASSERT_TRUE(testWaitUntilIterating([&] { return running.popOver() && running.popOver()->get_visible(); }, 20s));
        Gtk::Window& popOver = *running.popOver();
        int width = 0, height = 0;
        // 400 by 400 is also what the fixture's destructor writes back, so a size dragged in
        // another test cannot show up here.
        EXPECT_TRUE(testWaitUntilIterating([&] {
            popOver.get_size(width, height);
            return width == 400 && height == 400;
        }, 10s)) << width << "x" << height;
        // The content of the window that was in front.
        KVWebViewController* page = running.delegate.statusBarController()->statusItemView()->contentViewController->selectedWebViewController();
        ASSERT_NE(page, nullptr);
        // The toplevel shows that the web view itself has moved into the pop-over, not that a
        // second view has loaded the same page.
        EXPECT_EQ(page->webview()->widget().get_toplevel(), &popOver);
        EXPECT_TRUE(testWaitUntilIterating([&] { return page->webview()->url() == running.server.url("/home"); }, 30s))
            << page->webview()->url();
        EXPECT_FALSE(running.anyWindowVisible());

        // A second click closes it.
        watcher.callItem(item, "Activate", g_variant_new("(ii)", 700, 12));
        EXPECT_TRUE(testWaitUntilIterating([&] { return !popOver.get_visible(); }, 20s));

        // With the setting on, every opening reloads the page; without it, none does.
        // A page of its own, so the windows' earlier home loads cannot count.
        running.delegate.statusBarController()->statusItemView()->contentViewController->openUrl(running.server.url("/refreshed"));
        // The request made by openUrl() just above is the only one for this path, so the baseline
        // is exactly 1 and a refresh must bring it to 2.
        const size_t loads = 1;
        // The server counts a request before the page has finished, so the address and the loading
        // flag are awaited as well. Otherwise the first opening below would meet a page that is
        // still loading.
        ASSERT_TRUE(testWaitUntilIterating([&] {
            return running.server.requestCount("/refreshed") == loads && page->webview()->url() == running.server.url("/refreshed")
                && !page->webview()->isLoading();
        }, 30s)) << running.server.requestCount("/refreshed");
        // The round without refresh goes first: it needs the count to stay at 1, and the other
        // round raises it to 2.
        for (bool autoRefresh : { false, true }) {
            SCOPED_TRACE(autoRefresh);
            KVBehaviorManager::sharedManager().setAutoRefreshTheViewOnLoad(autoRefresh);
            watcher.callItem(item, "Activate", g_variant_new("(ii)", 700, 12));
            ASSERT_TRUE(testWaitUntilIterating([&] { return popOver.get_visible(); }, 20s));
            if (autoRefresh) {
                EXPECT_TRUE(testWaitUntilIterating([&] { return running.server.requestCount("/refreshed") == loads + 1; }, 30s))
                    << running.server.requestCount("/refreshed");
            } else {
                // The condition never holds, so this simply runs the main loop for half a second
                // and gives an unwanted reload the time to reach the server.
                testWaitUntilIterating([] { return false; }, 500ms);
                EXPECT_EQ(running.server.requestCount("/refreshed"), loads);
            }
            // With the pop-over open this call closes it, and does so before returning, as the
            // check without a wait requires. The next round's click then opens it again.
            running.delegate.showPopUpBrowser();
            ASSERT_FALSE(popOver.get_visible());
        }
        // The fixture's destructor does not reset this setting, so the test does it itself.
        KVBehaviorManager::sharedManager().setAutoRefreshTheViewOnLoad(false);
    });
}

TEST(KVStatusBar, TheTrayMenuOffersTheFourItemsInOrderAndAddTabAddsATab)
{
    TestStatusNotifierWatcher watcher(trayBusAddress());
    TrayApplication running("TrayMenu");
    running.run([&] {
        // Entered from the View menu's command.
        running.delegate.mainWindowControllers().front()->mainMenu().statusBarItemInViewMenu().activate();
        ASSERT_TRUE(testWaitUntilIterating([&] { return !watcher.items().empty(); }, 20s));
        const auto& item = watcher.items().front();
        // Entry 0 is the root, depth -1 asks for all levels, and the empty list of names asks for
        // all properties.
        auto layout = watcher.callMenu(item, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        ASSERT_TRUE(layout.value) << layout.error;
        // The order matters to the events sent below and in the next test: id 1 acts as Add Tab
        // and id 2 as Switch to Regular Mode, the same as their places here.
        EXPECT_EQ(menuLabels(layout.value.get()), (std::vector<std::string> { "Add Tab", "Switch to Regular Mode", "Preferences", "Quit" }));

        // An item the menu does not have is refused, and changes nothing.
        KVTabViewController& tabs = running.delegate.mainWindowControllers().front()->tabController();
        size_t before = tabs.tabsCount();
        auto unknown = watcher.callMenu(item, "Event", g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0u));
        EXPECT_FALSE(unknown.error.empty());
        // The item exists, so the event is accepted without an error, but only "clicked" may act
        // on it.
        auto hovered = watcher.callMenu(item, "Event", g_variant_new("(isvu)", 1, "hovered", g_variant_new_int32(0), 0u));
        EXPECT_TRUE(hovered.error.empty()) << hovered.error;
        // Gives both events time to do harm before the count is compared; checked at once, a late
        // extra tab would go unseen.
        testWaitUntilIterating([] { return false; }, 200ms);
        EXPECT_EQ(tabs.tabsCount(), before);

        auto clicked = watcher.callMenu(item, "Event", g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u));
        EXPECT_TRUE(clicked.error.empty()) << clicked.error;
        // The tabs are counted on the window's own tab controller, which goes on managing them
        // while its view is in the pop-over.
        EXPECT_TRUE(testWaitUntilIterating([&] { return tabs.tabsCount() == before + 1; }, 20s)) << tabs.tabsCount();
        // The tab is the pop-over's: the window stays hidden.
        EXPECT_FALSE(running.anyWindowVisible());
    });
}

TEST(KVStatusBar, SwitchingBackShowsTheWindowsAndASmallWindowComesBackAtTenTwentyFourBySevenSixtyEight)
{
    struct Case {
        const char* what;
        KVWindowFrame frame;
        int width, height;
    };
    // A side of 400 or less makes the window small, and then both sides are replaced: 300 by 700
    // comes back as 1024 by 768, although its height alone was large enough.
    const Case cases[] = {
        { "a window three hundred wide", { 100, 100, 300, 700 }, 1024, 768 },
        { "a large window keeps its size", { 100, 100, 900, 600 }, 900, 600 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TestStatusNotifierWatcher watcher(trayBusAddress());
        // Each row runs an application of its own in the same process, so each needs its own name
        // for the application id.
        TrayApplication running(row.width == 1024 ? "TraySwitchSmall" : "TraySwitchLarge");
        running.run([&] {
            KVMainWindowController& controller = *running.delegate.mainWindowControllers().front();
            controller.window().show();
            controller.setFrame(row.frame);
            // The frame is applied by the main loop, so the size is awaited; the mode has to be
            // entered from a window that really has the row's size.
            ASSERT_TRUE(testWaitUntilIterating([&] {
                int width = 0, height = 0;
                controller.window().get_size(width, height);
                return width == row.frame.width && height == row.frame.height;
            }, 10s));
            running.delegate.showAsStatusItem(true);
            ASSERT_TRUE(testWaitUntilIterating([&] { return !watcher.items().empty(); }, 20s));
            ASSERT_FALSE(controller.window().get_visible());
            // A copy and not a reference, because the item is called once more after its icon has
            // gone, when the watcher's list may have changed.
            const auto item = watcher.items().front();

            // Chosen from the tray's menu, as a person would.
            auto clicked = watcher.callMenu(item, "Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u));
            EXPECT_TRUE(clicked.error.empty()) << clicked.error;
            ASSERT_TRUE(testWaitUntilIterating([&] { return controller.window().get_visible(); }, 20s));
            // Leaving the mode drops the pop-over altogether; hiding it would leave a pointer
            // here.
            EXPECT_EQ(running.delegate.statusBarController()->browserPopOver(), nullptr);
            int width = 0, height = 0;
            EXPECT_TRUE(testWaitUntilIterating([&] {
                controller.window().get_size(width, height);
                return width == row.width && height == row.height;
            }, 10s)) << width << "x" << height;
            // The tab view must be back in its window, since entering the mode had moved it to the
            // pop-over.
            EXPECT_EQ(controller.tabController().view().get_toplevel(), &controller.window());
            EXPECT_FALSE(storedStatusBarMode());
            // The icon has left the bus with the mode.
            auto gone = watcher.callItem(item, "Activate", g_variant_new("(ii)", 1, 1));
            // Nothing answers for the item any more, so the call has to come back with an error
            // instead of being carried out.
            EXPECT_FALSE(gone.error.empty());
            });
    }
}

TEST(KVStatusBar, WithoutATrayTheModeIsRefusedWithANoticeAndTheWindowsStay)
{
    // No watcher is created in this test, so entering the mode finds no tray on the bus.
    TrayApplication running("TrayMissing");
    running.run([&] {
        KVMainWindowController& controller = *running.delegate.mainWindowControllers().front();
        controller.window().show();
        running.delegate.showAsStatusItem(true);
        ASSERT_TRUE(testWaitUntilIterating([&] { return !running.questions.asked.empty(); }, 20s));
        EXPECT_EQ(running.questions.asked.front().message, "Menu bar mode is not available");
        EXPECT_NE(running.questions.asked.front().informativeText.find("no tray"), std::string::npos);
        // A refusal must leave nothing half done: the window stays visible and keeps its tabs, the
        // mode is off in memory and on disk, and there is no pop-over.
        EXPECT_TRUE(controller.window().get_visible());
        EXPECT_EQ(controller.tabController().view().get_toplevel(), &controller.window());
        EXPECT_FALSE(KVBehaviorManager::sharedManager().statusBarMode());
        EXPECT_FALSE(storedStatusBarMode());
        EXPECT_EQ(running.delegate.statusBarController()->browserPopOver(), nullptr);
    });
}

TEST(KVStatusBar, TheGripResizesThePopOverAndTheBadgeRedrawsTheIcon)
{
    TestStatusNotifierWatcher watcher(trayBusAddress());
    TrayApplication running("TrayGrip");
    running.run([&] {
        // After the start-up, which sets the bundle's icon.
        auto picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 128, 128);
        // The colour is given as red, green, blue, alpha. One flat colour survives scaling, so any
        // uncovered pixel of the icon still reads 0x20, 0x60, 0xc0.
        picture->fill(0x2060c0ff);
        KVDockTile::shared().setStandardImage(picture);
        running.delegate.showAsStatusItem(true);
        ASSERT_TRUE(testWaitUntilIterating([&] { return !watcher.items().empty(); }, 20s));
        const auto item = watcher.items().front();
        running.delegate.showPopUpBrowser();
        // The pop-over exists as soon as showPopUpBrowser() returns, and only its visibility has
        // to be awaited.
        Gtk::Window& popOver = *running.popOver();
        ASSERT_TRUE(testWaitUntilIterating([&] { return popOver.get_visible(); }, 20s));

        // The width follows the pointer twice and the height once: 400 + 2 * 10 = 420 and 400 + 5
        // = 405. The widest size allowed is the screen's width less 20, so the screen must offer
        // at least 440.
        running.delegate.statusBarController()->resizingView()->mouseDragged(10, 5);
        int width = 0, height = 0;
        EXPECT_TRUE(testWaitUntilIterating([&] {
            popOver.get_size(width, height);
            return width == 420 && height == 405;
        }, 10s)) << width << "x" << height;
        // The new size must be in the manager and in its file right after the drag, without
        // waiting for the quit.
        EXPECT_EQ(KVBehaviorManager::sharedManager().popOverSize(), (std::pair<unsigned, unsigned> { 420, 405 }));
        auto stored = nlohmann::json::parse(KVAtomicFile::read(KVBehaviorManager::defaultPath()).value_or("null"), nullptr, false);
        EXPECT_EQ(stored.value("POPOVER_W_KEY", 0), 420);
        EXPECT_EQ(stored.value("POPOVER_H_KEY", 0), 405);
        // The grip sits 20 from the right edge, so it has to move along with the new width: 420 -
        // 20 = 400.
        EXPECT_EQ(running.delegate.statusBarController()->resizingView()->get_margin_start(), 400);

        // The icon's top right corner: the picture's blue, then the badge's red dot.
        auto before = watcher.itemProperty(item, "IconPixmap");
        ASSERT_TRUE(before.value) << before.error;
        // At side 22 the badge dot covers 7 to 22 across and 2 to 17 down. The pixel at 8, 9 lies
        // just inside its left edge, away from the digit in the middle, so it shows the picture
        // now and plain red later.
        auto plain = pixmapPixel(before.value.get(), 22, 8, 9);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, (std::array<int, 4> { 255, 0x20, 0x60, 0xc0 }));
        // Taken before the badge changes, so that signals from the start-up cannot pass for the
        // redraw.
        int icons = watcher.newIcons();
        KVDockTile::shared().setBadgeLabel("3");
        EXPECT_TRUE(testWaitUntilIterating([&] { return watcher.newIcons() > icons; }, 10s));
        auto badged = watcher.itemProperty(item, "IconPixmap");
        ASSERT_TRUE(badged.value) << badged.error;
        auto dot = pixmapPixel(badged.value.get(), 22, 8, 9);
        ASSERT_TRUE(dot);
        EXPECT_EQ(*dot, (std::array<int, 4> { 255, 255, 0, 0 }));
        // The larger picture is offered too; the same spot, doubled, has to be readable, whatever
        // its colour.
        EXPECT_TRUE(pixmapPixel(badged.value.get(), 44, 16, 18));
        // The dock tile is shared by the process, so the badge is cleared for the tests that
        // follow.
        KVDockTile::shared().setBadgeLabel("");
    });
}

// A start in the mode places the first window where it was and sends the site home in the
// pop-over; leaving the mode shows the window there, and the frame it keeps is never 0,0.
TEST(KVStatusBar, AStartInTheModePlacesTheFirstWindowAndLeavingShowsItAtItsFrame)
{
    TestStatusNotifierWatcher watcher(trayBusAddress());
    const KVWindowFrame stored { 150, 120, 900, 640 };
    auto& restore = KVRestoreManager::sharedManager();
    restore.clear();
    // The frame is stored under the key of window 0, the first window, and saved before the
    // application starts and restores from it.
    restore.setWindowFrameStringForKey(stored.toString(), KVRestoreManager::windowKey(0));
    restore.save();
    // Has to come before run(), since the delegate finds the mode while it loads the interface.
    // The fixture's constructor leaves the mode as it is.
    KVBehaviorManager::sharedManager().setStatusBarMode(true);
    KVBehaviorManager::sharedManager().save();
    TrayApplication running("TrayStart");
    std::string frameAtQuit;
    running.run([&] {
        // No command enters the mode here; the icon has to appear from the stored setting alone.
        ASSERT_TRUE(testWaitUntilIterating([&] { return !watcher.items().empty(); }, 20s));
        EXPECT_FALSE(running.anyWindowVisible());
        KVMainWindowController& controller = *running.delegate.mainWindowControllers().front();
        // Checked while the window is still hidden: the restored frame must be kept although the
        // window was never shown.
        EXPECT_EQ(controller.frame(), stored);
        EXPECT_TRUE(testWaitUntilIterating([&] { return running.server.requestCount("/home") > 0; }, 30s));

        running.delegate.switchToNormalMode();
        // No wait here: switchToNormalMode() has to show the window before it returns. Only the
        // frame may take a few rounds of the main loop.
        ASSERT_TRUE(controller.window().get_visible());
        EXPECT_TRUE(testWaitUntilIterating([&] { return controller.frame() == stored; }, 10s)) << controller.frame().toString();
    });
    // Leaves no stored windows in the manager for later tests. The check below parses the file
    // instead, which must still hold the frame.
    restore.clear();
    auto saved = nlohmann::json::parse(KVAtomicFile::read(KVRestoreManager::defaultPath()).value_or("null"), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["window0"].value("windowFrame", ""), stored.toString());
}
