/*
 * Runs the real application delegate on a main loop and judges it by what can be seen from
 * outside: requests counted by a local HTTP server, the delegate's window list and the JSON files
 * on disk. Scripts passed to a run copy what they see into locals, and the expectations read those
 * after the run has returned. The behaviour switches live in a manager shared by the process, so a
 * switch that a test turns on is set back to false before the test ends. Page loads and autosaves
 * are awaited by iterating the main loop until a condition holds or a timeout passes.
 */
#include "TestHttpServer.h"
#include "TestRunningApplication.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVRestoreManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/AppDelegate.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The application answering the quit question from a list, yes once the list is used up.
struct RunningApplication : TestRunningApplication {
    // Both the number of questions asked so far and the index of the next answer.
    int questions = 0;
    std::vector<bool> answers;

    explicit RunningApplication(const char* name)
        : TestRunningApplication(name)
    {
        delegate.setQuitQuestion([this] {
            // The bounds check guards the indexing. With { false, true } the first quit is refused
            // and the second allowed; with an empty list the first question already gets yes, so
            // one terminate() is enough.
            bool answer = questions < static_cast<int>(answers.size()) ? answers[questions] : true;
            ++questions;
            return answer;
        });
    }
};

// Never throws on bad content: when the read yields nothing the text "null" is parsed, and broken
// JSON gives a discarded value because parse exceptions are off. Neither is an object, so textIn
// turns both into "".
nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

// A text member of an object, or "" (a missing file or member, or another type).
std::string textIn(const nlohmann::json& object, const std::string& key)
{
    // The order matters: operator[] on a const object requires the key to exist, so contains() has
    // to come first.
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return object[key].get<std::string>();
}

// A page with a title, so its tab has finished loading once the title is there.
void servePage(TestHttpServer& server, const std::string& path)
{
    // The path is captured by value because the handler runs after this function has returned.
    server.handle(path, [path](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<!DOCTYPE html><html><head><title>" + path + "</title></head><body>" + path + "</body></html>";
        return response;
    });
}

// The first window's tabs, each showing the page at its address with the load over.
bool tabsShow(AppDelegate& delegate, const std::vector<std::string>& urls)
{
    // Made for polling: whatever is not there yet, be it the window, a tab's controller or its web
    // view, gives false rather than a failure. The count must match exactly, which also makes
    // indexing the tabs by the position in urls valid.
    KVMainWindowController* top = delegate.getTopMainController();
    if (!top || top->tabController().tabsCount() != urls.size())
        return false;
    for (size_t index = 0; index < urls.size(); ++index) {
        KVWebViewController* page = top->tabController().tabs()[index]->viewController();
        if (!page || !page->webview() || page->webview()->isLoading() || page->webview()->url() != urls[index])
            return false;
    }
    return true;
}

} // namespace

// Start-up asks for the first page before the window exists; the window's first tab takes that
// page over instead of asking again, and the address field names it.
TEST(AppDelegate, StartUpAsksForTheHomePageOnceAndTheFirstTabShowsIt)
{
    TestHttpServer server;
    servePage(server, "/home");
    // Written before the application runs, so that start-up finds the address in the file.
    ASSERT_TRUE(KVAtomicFile::write(KVSettingsManager::defaultPath(), nlohmann::json { { "main_url", server.url("/home") } }.dump()));
    bool shown = false;
    std::string addressField;
    testRunApplication("FirstPageHome", [&](AppDelegate& delegate) {
        shown = testWaitUntilIterating([&] { return tabsShow(delegate, { server.url("/home") }); }, 20s);
        if (KVMainWindowController* top = delegate.getTopMainController())
            addressField = top->urlTextField().urlString();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(addressField, server.url("/home"));
    EXPECT_EQ(server.requestCount("/home"), 1u);
}

// Restoring, the first tab's page is the one started early; the stored window's other pages load
// in tabs of their own, each asked for once.
TEST(AppDelegate, ARestoredWindowAsksForEachOfItsPagesOnce)
{
    TestHttpServer server;
    // The home page is served and configured too, although it should not load: a needless request
    // for it would be counted, which gives the zero expected below its meaning.
    for (const char* path : { "/home", "/first", "/second" })
        servePage(server, path);
    ASSERT_TRUE(KVAtomicFile::write(KVSettingsManager::defaultPath(), nlohmann::json { { "main_url", server.url("/home") } }.dump()));
    KVBehaviorManager::sharedManager().setRestoreWindowsAndTabs(true);
    // The manager is shared, so windows stored earlier in the process are dropped before this test
    // stores its own.
    KVRestoreManager::sharedManager().clear();
    // Stored as window 0; the order of the addresses is the tab order that tabsShow expects.
    KVRestoreManager::sharedManager().addUrlsForKey({ server.url("/first"), server.url("/second") }, KVRestoreManager::windowKey(0));
    bool shown = false;
    testRunApplication("FirstPageRestored", [&](AppDelegate& delegate) {
        shown = testWaitUntilIterating([&] { return tabsShow(delegate, { server.url("/first"), server.url("/second") }); }, 20s);
    });
    KVBehaviorManager::sharedManager().setRestoreWindowsAndTabs(false);
    EXPECT_TRUE(shown);
    EXPECT_EQ(server.requestCount("/first"), 1u);
    EXPECT_EQ(server.requestCount("/second"), 1u);
    EXPECT_EQ(server.requestCount("/home"), 0u);
}

// With one window terminate() quits without a question although the warning is on. With two it
// asks each time: the first answer, no, leaves both windows open, and the second, yes, lets the
// run end.
TEST(AppDelegate, QuittingAsksFirstOnlyWithTwoWindowsAndTheWarningOn)
{
    KVBehaviorManager::sharedManager().setWarnCloseWindows(true);
    {
        RunningApplication single("QuitSingle");
        single.run([&] { single.delegate.terminate(); });
        EXPECT_EQ(single.questions, 0);
    }
    {
        RunningApplication twoWindows("QuitTwo");
        twoWindows.answers = { false, true };
        size_t windowsWhenCancelled = 0;
        twoWindows.run([&] {
            twoWindows.delegate.newWindowClick();
            twoWindows.delegate.terminate();
            windowsWhenCancelled = twoWindows.delegate.mainWindowControllers().size();
            twoWindows.delegate.terminate();
        });
        EXPECT_EQ(twoWindows.questions, 2);
        EXPECT_EQ(windowsWhenCancelled, 2u);
    }
    KVBehaviorManager::sharedManager().setWarnCloseWindows(false);
}

TEST(AppDelegate, ClosingTheLastWindowHidesTheApplicationUnlessItMayClose)
{
    for (bool closeApplication : { false, true }) {
        SCOPED_TRACE(closeApplication);
        KVBehaviorManager::sharedManager().setCloseApplication(closeApplication);
        RunningApplication running(closeApplication ? "CloseLastClosing" : "CloseLastHiding");
        bool hidden = false;
        // Neither expected count, 0 or 1, so a script that never reached the assignment cannot
        // pass by chance.
        size_t windowsLeft = 99;
        running.run([&] {
            KVMainWindowController* top = running.delegate.mainWindowControllers().front();
            // The controller is not used after this call: when the application may close, its
            // window leaves the delegate's list, so the results are read from the delegate.
            running.delegate.windowShouldClose(*top);
            hidden = running.delegate.isHidden();
            windowsLeft = running.delegate.mainWindowControllers().size();
            // Both ways the application keeps running; quitting ends the test.
            Glib::signal_idle().connect_once([&] { running.delegate.terminate(); });
        });
        EXPECT_EQ(hidden, !closeApplication);
        EXPECT_EQ(windowsLeft, closeApplication ? 0u : 1u);
    }
    KVBehaviorManager::sharedManager().setCloseApplication(false);
}

// Hidden windows leave the task list; without a tray icon nothing would bring them back, so there
// the application is put away by minimising, and its windows stay where the task list finds them.
TEST(AppDelegate, HidingMinimisesTheWindowsUnlessATrayIconCanBringThemBack)
{
    for (bool trayIcon : { false, true }) {
        SCOPED_TRACE(trayIcon);
        RunningApplication running(trayIcon ? "HideWithTray" : "HideWithoutTray");
        std::vector<bool> visible;
        bool hidden = false;
        running.run([&] {
            running.delegate.newWindowClick();
            KVBehaviorManager::sharedManager().setStatusBarMode(trayIcon);
            running.delegate.hideApplication();
            // GTK still reports a minimised window as visible, so this tells the two ways apart: {
            // true, true } without a tray icon, { false, false } with one.
            for (KVMainWindowController* controller : running.delegate.mainWindowControllers())
                visible.push_back(controller->window().get_visible());
            hidden = running.delegate.isHidden();
            KVBehaviorManager::sharedManager().setStatusBarMode(false);
            running.delegate.terminate();
        });
        EXPECT_TRUE(hidden);
        EXPECT_EQ(visible, std::vector<bool>(2, !trayIcon));
    }
}

// Two new tabs beside the first make three. Each round records the state before its close: closing
// at 3 keeps the toolbar, closing at 2 hides it, so the third entry is false, and closing at 1
// hides the application.
TEST(AppDelegate, CloseTabHidesTheToolbarAtTwoTabsAndTheApplicationAtOne)
{
    KVBehaviorManager::sharedManager().setCloseApplication(false);
    RunningApplication running("CloseTab");
    std::vector<size_t> tabs;
    std::vector<bool> toolbar;
    bool hidden = false;
    running.run([&] {
        KVMainWindowController* top = running.delegate.mainWindowControllers().front();
        top->window().present();
        running.delegate.newTabClick();
        running.delegate.newTabClick();
        for (int close = 0; close < 3; ++close) {
            tabs.push_back(top->tabController().tabsCount());
            toolbar.push_back(top->toolbarVisible());
            running.delegate.closeTab();
        }
        hidden = running.delegate.isHidden();
        running.delegate.terminate();
    });
    EXPECT_EQ(tabs, (std::vector<size_t> { 3, 2, 1 }));
    EXPECT_EQ(toolbar, (std::vector<bool> { true, true, false }));
    EXPECT_TRUE(hidden);
}

// Without a quit: a bookmark added or removed, and a window moved and resized, reach their files
// a few seconds later.
TEST(AppDelegate, BookmarksAndWindowFramesAreWrittenSecondsAfterTheyChange)
{
    for (bool restoring : { false, true }) {
        SCOPED_TRACE(restoring);
        KVBehaviorManager::sharedManager().setRestoreWindowsAndTabs(restoring);
        RunningApplication running(restoring ? "AutosaveRestoring" : "AutosaveNotRestoring");
        std::string name = restoring ? "Autosaved while restoring" : "Autosaved";
        // The width, like the bookmark's name, differs between the rounds, so a frame of 640 left
        // in the file by the first cannot satisfy the second, which waits for 700.
        KVWindowFrame frame { 120, 140, restoring ? 700.0 : 640.0, 500 };
        bool added = false, removed = false, moved = false;
        std::string frameWritten;
        running.run([&] {
            // Reads the file anew at each call, so the waits see what is on disk and not what the
            // manager holds in memory.
            auto bookmark = [&] { return textIn(readJson(KVBookmarksManager::defaultPath()), name); };
            KVBookmarksManager::sharedManager().addBookMarkForUrl(name, "https://mail.example/inbox");
            added = testWaitUntilIterating([&] { return bookmark() == "https://mail.example/inbox"; }, 20s);
            // Removed only after the wait for the addition, so that an empty text then means a
            // removal that was saved, not an addition still to come.
            KVBookmarksManager::sharedManager().removeBookmark(name);
            removed = testWaitUntilIterating([&] { return bookmark().empty(); }, 20s);

            running.delegate.mainWindowControllers().front()->setFrame(frame);
            moved = testWaitUntilIterating([&] {
                auto restore = readJson(KVRestoreManager::defaultPath());
                // value() throws on anything but an object, hence the check first; a missing
                // "window0" becomes null and so "". The text is kept outside the lambda to show
                // the last frame read if the wait fails.
                frameWritten = textIn(restore.is_object() ? restore.value("window0", nlohmann::json()) : nlohmann::json(), "windowFrame");
                return frameWritten == frame.toString();
            }, 20s);
            // Quitting comes after all three waits, so nothing written on the way out can satisfy
            // them.
            running.delegate.terminate();
        });
        EXPECT_TRUE(added);
        EXPECT_TRUE(removed);
        EXPECT_TRUE(moved) << frameWritten;
    }
    KVBehaviorManager::sharedManager().setRestoreWindowsAndTabs(false);
}
