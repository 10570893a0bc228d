/*
 * Exercises the main window's address field, menus, colour and accessible names, partly on a bare
 * field and partly in a running application. testRunApplication hands the test body an
 * AppDelegate, through which it reaches the windows, tabs and menus. The bodies gather what they
 * see in local variables, which are compared once the application has ended. History, bookmarks,
 * settings and user defaults are shared managers that outlast a single run, so the tests that fill
 * them empty them again.
 */
#include "TestRunningApplication.h"
#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestKeyPress.h"
#include "TestLayout.h"
#include "TestWait.h"
#include "logic/browsing/KVURLParts.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/KVURLBarField.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/settings.h>

using namespace std::chrono_literals;

namespace {

// Lists a menu's entries as text in their order. Entries without a label, such as separators, are
// left out, and an insensitive entry is marked, as in "Remove bookmark (disabled)".
std::vector<std::string> labels(Gtk::Menu& menu)
{
    std::vector<std::string> result;
    for (Gtk::Widget* child : menu.get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && !item->get_label().empty())
            result.push_back(item->get_label() + (item->get_sensitive() ? "" : " (disabled)"));
    return result;
}

} // namespace

TEST(KVURLBarField, ShowsTheHostWhileIdleAndTheWholeUrlWhileEditing)
{
    KVURLBarField field;
    std::string opened;
    field.setOpenAction([&](const std::string& text) { opened = text; });
    field.setURLString("https://mail.example.com/inbox?id=4");
    field.setSecure(true);
    EXPECT_EQ(field.get_text(), "mail.example.com");
    EXPECT_EQ(field.get_icon_name(Gtk::ENTRY_ICON_PRIMARY), "channel-secure-symbolic");

    field.setEditing(true);
    EXPECT_EQ(field.get_text(), "https://mail.example.com/inbox?id=4");
    field.set_text("example.org/typed");
    // Stands for pressing Enter. The typed text goes to the open action and editing ends, but the
    // field returns to the host of the address it was last given: typing alone does not change
    // that address, a page has to load first.
    field.activate();
    EXPECT_EQ(opened, "example.org/typed");
    EXPECT_FALSE(field.isEditing());
    EXPECT_EQ(field.get_text(), "mail.example.com");

    field.setLoadingState(true);
    EXPECT_EQ(field.get_icon_name(Gtk::ENTRY_ICON_SECONDARY), "process-stop-symbolic");
    // A text without a host gives an empty summary and not the text itself.
    EXPECT_EQ(KVURLBarField::summaryText("not a url"), "");
}

// Keys typed into the field before the toolkit is idle, and pages that change their address while
// the user types, leave the typed text as typed.
TEST(KVURLBarField, WhatTheUserTypesIsNeitherSelectedAwayNorReplacedByThePagesAddress)
{
    TEST_NEEDS_X11(TestX11Only::givesItselfTheFocus);
    Gtk::Window window;
    KVURLBarField field;
    window.add(field);
    window.show_all();
    // The field needs its place in a shown window before it can take the focus and the key presses
    // below.
    ASSERT_TRUE(testWaitForLayout(GTK_WIDGET(field.gobj())));
    field.setURLString("https://mail.example.com/inbox");

    testFocusWindow(GTK_WIDGET(field.gobj()));
    field.grab_focus();
    ASSERT_TRUE(field.isEditing());
    // These two keys arrive before the main loop has been idle, so the select-all that follows the
    // focus is still pending.
    for (guint key : { GDK_KEY_e, GDK_KEY_x })
        testPressKey(GTK_WIDGET(field.gobj()), key);
    // The focus's select-all waits for an idle main loop, which comes only now.
    testWaitUntilIterating([] { return false; }, 100ms);
    // The field holds "ex" by now. If the late select-all had marked it, this key would replace it
    // and leave "a" instead of "exa".
    testPressKey(GTK_WIDGET(field.gobj()), GDK_KEY_a);
    EXPECT_EQ(field.get_text(), "exa") << "what was typed before the idle main loop was selected and typed over";

    field.set_text("example.org/ty");
    // Setting the text does not leave the cursor at its end, so -1 moves it there. The next key
    // then extends "example.org/ty" to "example.org/typ".
    field.set_position(-1);
    // During editing the new address is kept but not shown. The checks after Escape prove that it
    // was stored.
    field.setURLString("https://mail.example.com/redirected");
    testPressKey(GTK_WIDGET(field.gobj()), GDK_KEY_p);
    EXPECT_EQ(field.get_text(), "example.org/typ");
    EXPECT_TRUE(field.isEditing());

    // Escape gives the page's current address back.
    testPressKey(GTK_WIDGET(field.gobj()), GDK_KEY_Escape);
    EXPECT_EQ(field.get_text(), "mail.example.com");
    field.setEditing(true);
    EXPECT_EQ(field.get_text(), "https://mail.example.com/redirected");
    // Takes the field out of the window while both still exist. They are local objects and are
    // destroyed at the end of the test.
    window.remove();
}

TEST(KVMainMenu, HistoryAndBookmarkMenusShowTheStoresAsTheyAreWhenOpened)
{
    auto& history = KVHistoryManager::sharedManager();
    auto& bookmarks = KVBookmarksManager::sharedManager();
    // The store may still hold visits from an earlier test, and the first opening below has to
    // find it empty.
    history.clearHistory();
    for (const auto& name : bookmarks.bookmarks())
        bookmarks.removeBookmark(name);
    std::vector<std::string> emptyHistory, filledHistory, emptyBookmarks, filledBookmarks;
    testRunApplication("Menus", [&](AppDelegate& delegate) {
        KVMainMenu& menu = delegate.mainWindowControllers().front()->mainMenu();
        // Showing the menu is what makes it read the store, so the labels are gathered after
        // show().
        menu.historyMenu().show();
        emptyHistory = labels(menu.historyMenu());
        menu.bookmarkMenu().show();
        emptyBookmarks = labels(menu.bookmarkMenu());
        // Both menus are closed so that the next show() counts as a new opening and reads the
        // stores again.
        menu.historyMenu().hide();
        menu.bookmarkMenu().hide();

        history.addUrlWithNameForDate("https://a.example/", "Older", "2026-01-01 10:00:00Z T");
        history.addUrlWithNameForDate("https://b.example/", "Newer", "2026-02-01 10:00:00Z T");
        bookmarks.addBookMarkForUrl("Mail", "https://mail.example/");
        menu.historyMenu().show();
        filledHistory = labels(menu.historyMenu());
        menu.bookmarkMenu().show();
        filledBookmarks = labels(menu.bookmarkMenu());
    });
    // "Clear History" is missing while there is nothing to clear, and visits are listed with the
    // oldest first.
    EXPECT_EQ(emptyHistory, (std::vector<std::string> { "Back", "Forward", "Home" }));
    EXPECT_EQ(filledHistory, (std::vector<std::string> { "Back", "Forward", "Home", "Older", "Newer", "Clear History" }));
    EXPECT_EQ(emptyBookmarks, (std::vector<std::string> { "Add bookmark", "Remove bookmark (disabled)" }));
    EXPECT_EQ(filledBookmarks, (std::vector<std::string> { "Add bookmark", "Remove bookmark", "Mail" }));
    history.clearHistory();
    bookmarks.removeBookmark("Mail");
}

// A window's start must not grow with the history: the menu holds only its navigation items until
// it opens, and then the 50 latest visits, oldest first, with long titles shortened and whole in
// their tooltips.
TEST(KVMainMenu, TheHistoryMenuIsFilledOnOpeningWithTheFiftyLatestVisits)
{
    auto& history = KVHistoryManager::sharedManager();
    history.clearHistory();
    const std::string longTail(150, 'x');
    // Odd numbers get a title of more than 150 characters and even ones stay short, so the menu
    // holds both shortened and whole titles.
    auto titleOf = [&](int index) { return "Message " + std::to_string(index) + (index % 2 ? " " + longTail : std::string()); };
    // Dates in a shuffled order, so that the store's key order is not the visit order.
    for (int index = 0; index < 50000; ++index) {
        // 7919 and 50000 have no common factor, so the 50000 steps reach each visit number exactly
        // once: index 1 gives 7919 and index 7 gives 55433 - 50000 = 5433. The largest product is
        // about 396 million and fits an int.
        int visit = index * 7919 % 50000;
        char date[64];
        // Turns the visit number into a date that grows with it. Visit 7919 has 2 full hours, 11
        // minutes and 59 seconds, which gives day 3 and 02:11:59. The hours also pick the day, so
        // a later hour falls on a later day and no two visits share a date.
        std::snprintf(date, sizeof date, "2026-12-%02d %02d:%02d:%02dZ T", 1 + visit / 3600 % 28, visit / 3600 % 24, visit / 60 % 60, visit % 60);
        history.addUrlWithNameForDate("https://mail.example/" + std::to_string(visit), titleOf(visit), date);
    }
    std::vector<std::string> expected { "Back", "Forward", "Home" };
    std::vector<std::string> latest = history.sortedByDateNames();
    // The names come oldest first, so dropping all but the last 50 keeps the latest visits in menu
    // order.
    latest.erase(latest.begin(), latest.end() - 50);
    // A title of more than 50 characters becomes 49 characters and an ellipsis, 50 in all.
    // Counting bytes is enough here because the titles are plain ASCII.
    for (const auto& title : latest)
        expected.push_back(title.size() > 50 ? title.substr(0, 49) + "…" : title);
    expected.push_back("Clear History");

    size_t itemsBeforeOpening = 0;
    std::vector<std::string> shown, tooltips, expectedTooltips;
    testRunApplication("LargeHistory", [&](AppDelegate& delegate) {
        // Opens a second window while the store is full. Its menu is the one examined, first
        // before and then after opening.
        delegate.newWindowClick();
        KVMainMenu& menu = delegate.mainWindowControllers().back()->mainMenu();
        itemsBeforeOpening = menu.historyMenu().get_children().size();
        menu.historyMenu().show();
        shown = labels(menu.historyMenu());
        size_t index = 0;
        // Pairs each visit's menu item with its title in latest. The index moves on only for
        // labels that begin with "Message ", so the navigation items and "Clear History" do not
        // shift the pairing.
        for (Gtk::Widget* child : menu.historyMenu().get_children()) {
            auto* item = dynamic_cast<Gtk::MenuItem*>(child);
            if (!item || item->get_label().rfind("Message ", 0) != 0)
                continue;
            tooltips.push_back(item->get_tooltip_text());
            // A tooltip is expected only where the label was shortened. A title shown whole has an
            // empty one.
            expectedTooltips.push_back(latest[index].size() > 50 ? latest[index] : "");
            ++index;
        }
    });
    history.clearHistory();
    EXPECT_EQ(itemsBeforeOpening, 4u) << "Back, Forward, Home and a separator";
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(tooltips, expectedTooltips);
}

TEST(KVMainMenu, TheUserAgentMenuChecksTheChoiceInEveryWindowAndRemembersIt)
{
    std::vector<std::string> checked;
    testRunApplication("Agents", [&](AppDelegate& delegate) {
        // A second window shows that the choice reaches all windows and not just the one in front.
        delegate.newWindowClick();
        delegate.agentClick("Chrome-Mac");
        for (auto* controller : delegate.mainWindowControllers())
            checked.push_back(controller->mainMenu().checkedAgent());
        // A name the menu does not know falls back to "Safari-Mac", both as the checked item and
        // as the stored value.
        delegate.setCustomAgent("Not An Agent");
        checked.push_back(delegate.mainWindowControllers().front()->mainMenu().checkedAgent());
    });
    EXPECT_EQ(checked, (std::vector<std::string> { "Chrome-Mac", "Chrome-Mac", "Safari-Mac" }));
    EXPECT_EQ(KVUserDefaults::standardUserDefaults().stringForKey("lastUserAnget"), "Safari-Mac");
    // Removes the stored choice, so that later tests do not start with it.
    KVUserDefaults::standardUserDefaults().removeObjectForKey("lastUserAnget");
}

TEST(KVMainWindowController, TheWindowTakesTheColourOfEachPagesTopOnceItHasLoaded)
{
    TestHttpServer server;
    // The handler outlives this loop, so it keeps its own std::string copy of the colour.
    for (const auto& [path, colour] : { std::pair { "/dark", "#101418" }, std::pair { "/light", "#fafafa" } })
        server.handle(path, [colour = std::string(colour)](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = "<html><body style='margin:0;background:" + colour + "'>page</body></html>";
            return response;
        });
    KVSettingsManager::sharedManager().setAutoWindowColor(true);
    // The toolkit's dark theme preference is the visible result of the page's colour, so the test
    // reads that and not a pixel.
    auto prefersDark = [] { return Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value(); };
    std::vector<bool> dark;
    testRunApplication("Colour", [&](AppDelegate& delegate) {
        KVTabViewController& tabs = delegate.mainWindowControllers().front()->tabController();
        // Going dark, light and dark again needs a change in both directions, so a preference that
        // got stuck would fail.
        for (const char* path : { "/dark", "/light", "/dark" }) {
            bool wanted = std::string(path) == "/dark";
            tabs.selectedWebViewController()->loadRequest(server.url(path));
            // The result of the wait is not checked here: after a timeout the value recorded next
            // is wrong and the final comparison fails.
            testWaitUntilIterating([&] { return prefersDark() == wanted && !tabs.selectedWebViewController()->webview()->isLoading(); }, 20s);
            dark.push_back(prefersDark());
        }
    });
    EXPECT_EQ(dark, (std::vector<bool> { true, false, true }));
}

TEST(KVMainWindowController, TheAddressFieldFollowsThePageToAnotherHost)
{
    // The site on 127.0.0.1 and another host on 127.0.0.2; the allow-list is off, so both load here.
    TestHttpServer site;
    TestHttpServer other({}, 0, "127.0.0.2");
    // Makes a handler for a page with one link. The address is copied into the handler, which runs
    // long after this call.
    auto page = [](const std::string& href) {
        return [href](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = "<html><body><a id='link' href='" + href + "'>link</a></body></html>";
            return response;
        };
    };
    // The link on the site's start page leads to the other host. The link step clicks it, and the
    // two history steps move across the same border.
    site.handle("/start", page(other.url("/linked")));
    site.handle("/redirect", [&](const TestHttpRequest&) {
        TestHttpResponse response;
        response.status = 302;
        response.headers["Location"] = other.url("/landed");
        return response;
    });
    for (const char* path : { "/linked", "/assigned", "/landed" })
        other.handle(path, page("#"));

    // One way of getting to a page, and the address that has to be reached by it.
    struct Step {
        const char* how;
        std::function<void(KVTabViewController&)> act;
        std::string expectedUrl;
    };
    // Wraps code as a step that runs later, so the text is captured by value.
    auto script = [](const std::string& code) {
        return [code](KVTabViewController& tabs) { tabs.selectedWebViewController()->webview()->evaluateJavaScript(code); };
    };
    auto load = [](const std::string& url) { return [url](KVTabViewController& tabs) { tabs.selectedWebViewController()->loadRequest(url); }; };
    // The steps build on each other: going back needs the link step's history entry, and going
    // forward needs the step back. Reordering them changes what the later ones reach.
    std::vector<Step> steps {
        { "typed load", load(site.url("/start")), site.url("/start") },
        { "link", script("document.getElementById('link').click()"), other.url("/linked") },
        { "history back", [](KVTabViewController& tabs) { tabs.goBack(); }, site.url("/start") },
        { "history forward", [](KVTabViewController& tabs) { tabs.goForward(); }, other.url("/linked") },
        { "load on the site again", load(site.url("/start")), site.url("/start") },
        { "script location", script("location = '" + other.url("/assigned") + "'"), other.url("/assigned") },
        { "server redirect", load(site.url("/redirect")), other.url("/landed") },
    };

    std::vector<std::string> shown;
    std::vector<std::string> expected;
    KVSettingsManager& settings = KVSettingsManager::sharedManager();
    bool javaScript = settings.enableJavaScript();
    // The link and location steps run scripts in the page. The user's setting is noted above and
    // put back after the run.
    settings.setEnableJavaScript(true);
    testRunApplication("AddressFollows", [&](AppDelegate& delegate) {
        KVMainWindowController& window = *delegate.mainWindowControllers().front();
        KVTabViewController& tabs = window.tabController();
        for (const Step& step : steps) {
            SCOPED_TRACE(step.how);
            step.act(tabs);
            KVWebView& view = *tabs.selectedWebViewController()->webview();
            // Both conditions are needed: just after a step the new load may not have begun, and
            // then the old page would count as loaded.
            EXPECT_TRUE(testWaitUntilIterating([&] { return !view.isLoading() && view.url() == step.expectedUrl; }, 20s)) << view.url();
            // The field may hear of the page a moment after the engine says it has loaded.
            testWaitUntilIterating([&] { return window.urlTextField().urlString() == step.expectedUrl; }, 5s);
            // Records the full address and the text on display together. The link step, for
            // example, has to give the address of /linked on the other server, shown as 127.0.0.2.
            shown.push_back(std::string(step.how) + ": " + window.urlTextField().urlString() + " shown as " + window.urlTextField().get_text());
            expected.push_back(std::string(step.how) + ": " + step.expectedUrl + " shown as " + KVURLParts::host(step.expectedUrl).value_or("?"));
        }
    });
    settings.setEnableJavaScript(javaScript);
    EXPECT_EQ(shown, expected);
}

namespace {

// What a screen reader is told about each button and text field of a window: role and name.
void collectAccessibleControls(Gtk::Widget& widget, std::vector<std::pair<std::string, std::string>>& found)
{
    // Adds an entry for the control even when it has no accessible object or no name, with empty
    // text in place of what is missing. The checks can then find nameless buttons.
    if (dynamic_cast<Gtk::Button*>(&widget) || dynamic_cast<Gtk::Entry*>(&widget)) {
        AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
        const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
        found.emplace_back(accessible ? atk_role_get_name(atk_object_get_role(accessible)) : "", name ? name : "");
    }
    // Goes down through all containers, so controls nested in bars and boxes are found. A button
    // is itself a container and is searched as well.
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children())
            collectAccessibleControls(*child, found);
}

std::vector<std::pair<std::string, std::string>> accessibleControls(Gtk::Window& window)
{
    std::vector<std::pair<std::string, std::string>> found;
    collectAccessibleControls(window, found);
    return found;
}

// Role and name have to match exactly and in the same entry, so a text field called "Back" would
// not pass for the button.
bool announces(const std::vector<std::pair<std::string, std::string>>& controls, const std::string& role, const std::string& name)
{
    return std::find(controls.begin(), controls.end(), std::pair { role, name }) != controls.end();
}

} // namespace

TEST(KVMainWindowController, TheToolbarsControlsAreAnnouncedByWhatTheyDo)
{
    std::vector<std::pair<std::string, std::string>> shown, hidden;
    testRunApplication("Accessible", [&](AppDelegate& delegate) {
        KVMainWindowController& controller = *delegate.mainWindowControllers().front();
        shown = accessibleControls(controller.window());
        // The controls are gathered a second time because the button that hides the toolbar has to
        // be announced as "Show Toolbar" once the bar is gone.
        controller.tabController().hideToolbar();
        hidden = accessibleControls(controller.window());
    });

    struct Expected {
        const char* role;
        const char* name;
    };
    for (const auto& [role, name] : { Expected { "text", "Address" }, Expected { "push button", "Add Bookmark" },
                                      Expected { "push button", "New Tab" }, Expected { "push button", "Back" },
                                      Expected { "push button", "Hide Toolbar" } }) {
        // Prints the whole list on failure, which shows at once whether a control is missing or
        // merely named differently.
        EXPECT_TRUE(announces(shown, role, name)) << role << " \"" << name << "\" is not among " << testing::PrintToString(shown);
    }
    EXPECT_TRUE(announces(hidden, "push button", "Show Toolbar")) << testing::PrintToString(hidden);
    // Nothing in the window makes the page leave a fullscreen it is not in.
    for (const auto& controls : { shown, hidden })
        for (const auto& [role, name] : controls) {
            EXPECT_EQ(name.find("Fullscreen"), std::string::npos) << role << " \"" << name << "\"";
            // Only push buttons must have a name here. A text field with an empty one does not
            // fail the test.
            if (role == "push button") {
                EXPECT_FALSE(name.empty()) << "a button without an accessible name among " << testing::PrintToString(controls);
            }
        }
}
