/*
 * Drives browser windows with made-up mouse and key events, and checks the context menu and the
 * BackSpace key against pages from a local HTTP server. The menu tests load a page whose top-left
 * corner is filled by one element, right-click it, capture the menu without showing it, and then
 * inspect its entries or activate one. The key tests ask the page itself, by script, what has the
 * focus and what a field contains. Events and answers pass through the main loop, so each step
 * waits for its effect before the next, and key presses also need the window to hold the keyboard.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestKeyPress.h"
#include "TestWait.h"
#include "browsing/TestSaveQuestions.h"
#include "engine/browsing/KVDeleteKey.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/browsing/KVBrowsingDefaults.h"
#include "logic/stores/KVUserDefaults.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

TestHttpResponse html(std::string body)
{
    TestHttpResponse response;
    response.body = std::move(body);
    return response;
}

// A 1×1 red PNG, stretched over the page's top-left corner.
constexpr const char* redPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// What sits under (50, 50): every page's top-left corner is filled by it.
std::string cornerPage(const std::string& corner)
{
    // With no margin the corner element starts at (0, 0), so a block 300 by 200 pixels in size
    // covers the click at (50, 50).
    return "<html><head><title>Menu</title></head><body style=\"margin:0\">" + corner + "<p>Some text below.</p></body></html>";
}

// The menu a right click at (50, 50) makes, as the user would see it; it is not shown on screen.
struct OpenedMenu {
    // Runs parallel to the items: the same index names the same entry in both vectors, so an index
    // found by title can be used to activate the item.
    std::vector<std::string> titles;
    std::vector<KVGObjectRef<WebKitContextMenuItem>> items;

    // The first entry with exactly this title. A mnemonic underscore counts as part of the text,
    // so a label such as "Sa_ve" must be given with it.
    std::optional<size_t> indexOf(const std::string& title) const
    {
        for (size_t index = 0; index < titles.size(); ++index)
            if (titles[index] == title)
                return index;
        return std::nullopt;
    }
    // Finds the engine's own entries by their action, whatever their label says in the current
    // language. Entries added by the application carry no such action and are looked up by title.
    std::optional<size_t> indexOf(WebKitContextMenuAction stock) const
    {
        for (size_t index = 0; index < items.size(); ++index)
            if (webkit_context_menu_item_get_stock_action(items[index].get()) == stock)
                return index;
        return std::nullopt;
    }
};

// The label is only reachable through the deprecated GtkAction, hence the guards around the calls.
// A separator becomes "-" and an entry without a label an empty string, so each entry keeps its
// place in the list.
std::string titleOf(WebKitContextMenuItem* item)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return webkit_context_menu_item_is_separator(item) ? "-" : label ? label : "";
}

std::optional<OpenedMenu> rightClick(WebKitWebView* view)
{
    std::optional<OpenedMenu> opened;
    // Connected after the application's handler: sees the rebuilt menu, and keeps it off screen.
    KVSignalConnection watch(view, "context-menu",
                             G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) -> gboolean {
                                 auto& opened = *static_cast<std::optional<OpenedMenu>*>(data);
                                 // Starts from an empty menu each time the signal comes, and marks
                                 // that a menu was made even if it has no entries.
                                 opened.emplace();
                                 for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
                                     auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
                                     opened->titles.push_back(titleOf(item));
                                     // The menu owns its items and may be gone once the signal has
                                     // returned. The extra reference lets a test activate an entry
                                     // afterwards.
                                     opened->items.push_back(KVGObjectRef<WebKitContextMenuItem>::retain(item));
                                 }
                                 // TRUE tells the engine that the menu has been dealt with, so
                                 // nothing pops up and grabs the pointer.
                                 return TRUE;
                             }),
                             &opened);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    // The same order as a real click: the pointer moves to the spot, then the button goes down and
    // up.
    for (GdkEventType type : { GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE }) {
        GdkEvent* event = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
            // gdk_event_free() releases the window held by the event, so the event needs a
            // reference of its own.
            event->motion.window = GDK_WINDOW(g_object_ref(window));
            event->motion.x = event->motion.y = 50;
            event->motion.time = GDK_CURRENT_TIME;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.x = event->button.y = 50;
            event->button.button = GDK_BUTTON_SECONDARY;
            event->button.time = GDK_CURRENT_TIME;
            // The state describes the buttons as they were just before the event, so only the
            // release reports the right button as held.
            if (type == GDK_BUTTON_RELEASE)
                event->button.state = GDK_BUTTON3_MASK;
        }
        // A made-up event has no input device, and GTK expects one on pointer events.
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    // The web process first has to work out what lies under the pointer, so the menu comes some
    // turns of the loop later. After 20 seconds without one the result is empty, which the callers
    // assert on.
    testWaitUntilIterating([&] { return opened.has_value(); }, 20s);
    return opened;
}

// The address is compared as well, because isLoading() may still be false for the previous page
// right after a new load was asked for.
bool waitUntilShown(KVWebViewController& controller, const std::string& url)
{
    return testWaitUntilIterating([&] { return !controller.webview()->isLoading() && controller.webview()->url() == url; }, 30s);
}

// The page's answer to `script`, run in a world of the test's own, as JSON text; none when it failed.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script)
{
    struct Answer {
        bool done = false;
        std::optional<std::string> json;
    };
    // Shared between this function and the callback. If the wait below gives up, a late callback
    // still writes into a living object.
    auto answer = std::make_shared<Answer>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, "sitewrap-tests", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated pointer passed as user data, so it is deleted once on
            // leaving the callback, whether or not the script failed.
            std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
            KVGError error;
            auto value = KVGObjectRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            (*answer)->done = true;
            if (!error) {
                // JSON keeps the types apart: the string ab comes back as "ab" with its quotes, a
                // boolean as true without them. A value that has no JSON form, such as undefined,
                // is reported as null.
                KVGChars text(jsc_value_to_json(value.get(), 0));
                (*answer)->json = text ? text.get() : "null";
            }
        },
        new std::shared_ptr<Answer>(answer));
    testWaitUntilIterating([&] { return answer->done; }, 20s);
    return answer->json;
}

// The key press the window system would deliver to the window holding the focused view.
void pressKey(WebKitWebView* view, guint keyval)
{
    testPressKey(GTK_WIDGET(view), keyval);
}

} // namespace

TEST(KVContextMenu, TheMenuOverALinkAnImageAndPlainTextHasTheApplicationsEntriesInOrder)
{
    TestHttpServer server;
    server.handle("/link", [](const TestHttpRequest&) {
        return html(cornerPage("<a href=\"/target\" style=\"display:block;width:300px;height:200px\">link</a>"));
    });
    server.handle("/image", [](const TestHttpRequest&) {
        return html(cornerPage(std::string("<img src=\"") + redPixel + "\" style=\"display:block;width:300px;height:200px\">"));
    });
    server.handle("/linked-image", [](const TestHttpRequest&) {
        return html(cornerPage(std::string("<a href=\"/target\"><img src=\"") + redPixel + "\" style=\"display:block;width:300px;height:200px\"></a>"));
    });
    server.handle("/plain", [](const TestHttpRequest&) { return html(cornerPage("<div style=\"height:200px\">text</div>")); });

    auto& defaults = KVUserDefaults::standardUserDefaults();
    // Each row gives the page, whether the developer tools are on, and which groups of entries
    // must then appear. A linked image must show both the link's and the image's entries.
    struct Case {
        const char* path;
        bool developerExtras;
        bool expectNewTabAfterOpenLink;
        bool expectImageItems;
    };
    const Case cases[] = {
        { "/link", false, true, false },
        { "/image", false, false, true },
        { "/linked-image", false, true, true },
        { "/plain", false, false, false },
        { "/plain", true, false, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.path) + (testCase.developerExtras ? " with developer extras" : ""));
        // Written before the window is made, since a new window is opened for each row and has to
        // pick the value up; the check after the load confirms that it did.
        defaults.setObjectForKey(testCase.developerExtras, KVBrowsingDefaults::developerExtrasKey);
        TestBrowserWindow browser;
        KVWebViewController& controller = browser.selected();
        browser.tabs.openUrl(server.url(testCase.path));
        ASSERT_TRUE(waitUntilShown(controller, server.url(testCase.path)));
        EXPECT_EQ(webkit_settings_get_enable_developer_extras(controller.webview()->settings()), testCase.developerExtras);

        auto menu = rightClick(controller.webview()->webView());
        ASSERT_TRUE(menu);
        ASSERT_FALSE(menu->titles.empty());
        auto newTab = menu->indexOf("Open Link in New Tab");
        auto openLink = menu->indexOf(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK);
        if (testCase.expectNewTabAfterOpenLink) {
            ASSERT_TRUE(newTab && openLink);
            // The application's entry must stand directly below the engine's: if "Open Link" is at
            // index 0, the new one is at 1.
            EXPECT_EQ(*newTab, *openLink + 1);
            EXPECT_TRUE(menu->indexOf(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW));
        } else {
            EXPECT_FALSE(newTab);
        }
        // The image's save entry is ours now (the queue saves it), under the engine's title.
        EXPECT_EQ(menu->indexOf(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW).has_value(), testCase.expectImageItems);
        EXPECT_EQ(menu->indexOf(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT).has_value(), testCase.developerExtras);
        // Taking entries out of a menu can leave separators behind. None may end the menu, and the
        // joined text below finds two in a row: Back, separator, separator would read
        // "[Back][-][-]".
        EXPECT_NE(menu->titles.back(), "-");
        std::string all;
        for (const auto& title : menu->titles)
            all += "[" + title + "]";
        // Adds the whole menu to the message of a failure that follows.
        SCOPED_TRACE(all);
        EXPECT_EQ(all.find("[-][-]"), std::string::npos);
    }
    // The defaults are shared by the whole process, so the key is taken out again for the tests
    // that run later.
    defaults.removeObjectForKey(KVBrowsingDefaults::developerExtrasKey);
}

TEST(KVContextMenu, ChoosingOpenLinkInNewTabOpensATabThatLoadsTheLink)
{
    TestHttpServer server;
    server.handle("/link", [](const TestHttpRequest&) {
        return html(cornerPage("<a href=\"/target\" style=\"display:block;width:300px;height:200px\">link</a>"));
    });
    server.handle("/target", [](const TestHttpRequest&) { return html("<html><head><title>Target</title></head><body>there</body></html>"); });
    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    browser.tabs.openUrl(server.url("/link"));
    ASSERT_TRUE(waitUntilShown(controller, server.url("/link")));

    auto menu = rightClick(controller.webview()->webView());
    ASSERT_TRUE(menu);
    auto newTab = menu->indexOf("Open Link in New Tab");
    ASSERT_TRUE(newTab);
    // The menu was never shown, so there is nothing to click. Activating the entry's action runs
    // the same handler.
    g_action_activate(webkit_context_menu_item_get_gaction(menu->items[*newTab].get()), nullptr);

    // Waits for the request as well as for the second tab, since a tab that opened without loading
    // the link would give the right count too.
    ASSERT_TRUE(testWaitUntilIterating([&] { return browser.tabs.tabsCount() == 2 && server.requestCount("/target") == 1; }, 30s));
    // The link opened beside the page, which stays where it was.
    EXPECT_EQ(controller.webview()->url(), server.url("/link"));
}

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// "Save Image As" over an image the page holds in itself writes it into the downloads folder, or,
// when the settings say to ask, where the user chooses (nowhere when the user cancels).
TEST(KVContextMenu, AnImageThePageHoldsIsSavedWhereTheSettingsAndTheUserSay)
{
    namespace fs = std::filesystem;
    // The process number keeps test processes running at the same time out of each other's
    // folders.
    const fs::path top = fs::temp_directory_path() / ("sitewrap-image-" + std::to_string(getpid()));
    const std::string folder = (top / "Downloads").string();
    const std::string elsewhere = (top / "Elsewhere").string();
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    KVSettingsManager& settings = KVSettingsManager::sharedManager();
    settings.setPathToDownloadFolder(folder);
    // The services hold plain pointers to the queue and the questions. Both are declared outside
    // the loop, so they outlive the windows made inside it.
    KVDownloadQueue queue({ (top / "state.json").string(), {} });
    SaveQuestions questions;
    // A copy of the shared stores' services, in which only the parts assigned below are replaced.
    KVBrowsingServices services(KVBrowsingServices::sharedStores());
    services.desktop = KVNavigationPolicy::systemDesktop(nullptr);
    services.downloadQueue = &queue;
    services.questions = &questions;

    TestHttpServer server;
    server.handle("/image", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = std::string("<html><body style=\"margin:0\"><img src=\"") + redPixel + "\" style=\"display:block;width:300px;height:200px\"></body></html>";
        return response;
    });
    // An empty answer stands for a cancelled dialog, or for a row in which nobody is asked. An
    // empty path in the last field means that no file may appear.
    struct Case {
        const char* what;
        bool alwaysPrompt;
        std::optional<std::string> answer;
        std::string written;
    };
    const Case cases[] = {
        { "straight into the folder", false, std::nullopt, folder + "/Image.png" },
        { "asked, and saved where chosen", true, elsewhere + "/red.png", elsewhere + "/red.png" },
        { "asked, and cancelled", true, std::nullopt, "" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // An image left by an earlier row would satisfy the wait for the file, or break the check
        // that the folder stayed empty.
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        settings.setAlwaysPromptForSave(testCase.alwaysPrompt);
        questions.asked.clear();
        questions.answer = testCase.answer;
        TestBrowserWindow browser(services);
        KVWebViewController& controller = browser.selected();
        browser.tabs.openUrl(server.url("/image"));
        ASSERT_TRUE(waitUntilShown(controller, server.url("/image")));

        auto menu = rightClick(controller.webview()->webView());
        ASSERT_TRUE(menu);
        std::optional<size_t> save;
        for (size_t index = 0; index < menu->titles.size(); ++index)
            if (menu->titles[index] == "Sa_ve Image As")
                save = index;
        std::string titles;
        for (const auto& title : menu->titles)
            titles += "[" + title + "]";
        ASSERT_TRUE(save) << "no Save Image entry in " << titles;
        g_action_activate(webkit_context_menu_item_get_gaction(menu->items[*save].get()), nullptr);

        if (testCase.alwaysPrompt) {
            ASSERT_TRUE(testWaitUntilIterating([&] { return !questions.asked.empty(); }, 20s));
        }
        if (!testCase.written.empty()) {
            ASSERT_TRUE(testWaitUntilIterating([&] { return fs::exists(testCase.written); }, 20s));
            // A PNG file begins with one non-ASCII byte followed by the letters PNG, so characters
            // 1 to 3 show that image data was written.
            EXPECT_EQ(fileText(testCase.written).substr(1, 3), "PNG");
        } else {
            // The dialog's answer comes on the next turn of the loop; after it, nothing was written.
            testWaitUntilIterating([] { return false; }, 500ms);
        }
        std::vector<std::string> proposed;
        for (const auto& asked : questions.asked)
            proposed.push_back(asked.proposedName);
        // Compares the whole list, so it checks the number of questions along with the name:
        // exactly one when the settings say to ask, none otherwise.
        EXPECT_EQ(proposed, testCase.alwaysPrompt ? std::vector<std::string> { "Image.png" } : std::vector<std::string> {});
        if (testCase.written != folder + "/Image.png") {
            EXPECT_TRUE(fs::is_empty(folder)) << "written into the folder too";
        }
    }
    // The settings object is shared, so prompting is switched off again before the next test.
    settings.setAlwaysPromptForSave(false);
    fs::remove_all(top);
}

TEST(KVDeleteKey, BackSpaceEditsATextFieldAndGoesBackElsewhereOnlyWhenTheSettingAllowsIt)
{
    TestHttpServer server;
    server.handle("/first", [](const TestHttpRequest&) { return html("<html><body><p>first</p></body></html>"); });
    server.handle("/second", [](const TestHttpRequest&) {
        return html("<html><body><p>second</p><div><input id=\"field\" type=\"text\" value=\"abc\"></div><p>more</p></body></html>");
    });
    // The page is asked in a world of the application's own, which its scripts cannot touch.
    {
        TestBrowserWindow browser;
        KVWebViewController& controller = browser.selected();
        WebKitWebView* view = controller.webview()->webView();
        // Set directly on this view, so the scripts below do not depend on the stored setting.
        webkit_settings_set_enable_javascript(controller.webview()->settings(), TRUE);
        browser.tabs.openUrl(server.url("/first"));
        ASSERT_TRUE(waitUntilShown(controller, server.url("/first")));
        // A second page in the same tab gives the history an entry to go back to; otherwise
        // BackSpace could not show that it navigates.
        controller.loadRequest(server.url("/second"));
        ASSERT_TRUE(waitUntilShown(controller, server.url("/second")));
        // The focus test answers "no text field" while the document lacks the focus, as a
        // window of another test on the same display may take it: each key waits for it.
        auto press = [&](guint keyval) {
            // Brings the window forward and waits for the page itself to confirm the focus before
            // the key is sent. A failed assertion returns from this lambda only: the key is then
            // not sent, but the test goes on.
            gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
            gtk_widget_grab_focus(GTK_WIDGET(view));
            ASSERT_TRUE(testWaitUntilIterating([&] { return evaluate(view, "document.hasFocus()") == "true"; }, 20s));
            pressKey(view, keyval);
        };
        gtk_widget_grab_focus(GTK_WIDGET(view));
        ASSERT_TRUE(testWaitUntilIterating([&] { return evaluate(view, "document.hasFocus()") == "true"; }, 20s));

        // On: BackSpace on the page body does nothing …
        controller.webview()->deleteKeyDisable = true;
        press(GDK_KEY_BackSpace);
        // … and in the text field it deletes the character before the caret. Answers come in
        // order, so once the field has changed the body's key has had its answer too.
        ASSERT_EQ(evaluate(view, "document.getElementById('field').focus(); document.activeElement.id"), "\"field\"");
        // Puts the caret behind "abc" wherever focus() left it, so that BackSpace removes the c
        // and leaves "ab".
        press(GDK_KEY_End);
        press(GDK_KEY_BackSpace);
        EXPECT_TRUE(testWaitUntilIterating([&] { return evaluate(view, "document.getElementById('field').value") == "\"ab\""; }, 20s));
        // Still on the second page and not loading: neither the key on the body nor the one in the
        // field went back.
        EXPECT_EQ(controller.webview()->url(), server.url("/second"));
        EXPECT_FALSE(controller.webview()->isLoading());

        // Off: the field still edits, and on the body the key goes back a page.
        controller.webview()->deleteKeyDisable = false;
        // The field still has the focus and the caret is still at its end, so "ab" becomes "a".
        press(GDK_KEY_BackSpace);
        EXPECT_TRUE(testWaitUntilIterating([&] { return evaluate(view, "document.getElementById('field').value") == "\"a\""; }, 20s));
        // Taking the focus off the field returns it to the body, which the script confirms before
        // the key that should navigate is pressed.
        ASSERT_EQ(evaluate(view, "document.activeElement.blur(); document.activeElement === document.body"), "true");
        press(GDK_KEY_BackSpace);
        EXPECT_TRUE(waitUntilShown(controller, server.url("/first")));
    }
}

TEST(KVDeleteKey, TheFocusTestFindsTextFieldsAndEditableBlocksOnly)
{
    TestHttpServer server;
    // The expected value is the script's answer as JSON text, hence the words true and false as
    // strings.
    struct Case {
        const char* what;
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        { "nothing focused", "<p>text</p>", "false" },
        { "a text input", "<input id=\"f\" type=\"text\" autofocus>", "true" },
        { "a password input", "<input id=\"f\" type=\"password\" autofocus>", "true" },
        { "a search input", "<input id=\"f\" type=\"search\" autofocus>", "true" },
        { "a check box", "<input id=\"f\" type=\"checkbox\" autofocus>", "false" },
        { "a button", "<button id=\"f\" autofocus>go</button>", "false" },
        { "a text area", "<textarea id=\"f\" autofocus></textarea>", "true" },
        { "an editable div", "<div id=\"f\" contenteditable=\"true\" tabindex=\"0\" autofocus>edit</div>", "true" },
        { "a div editable by an empty mark", "<div id=\"f\" contenteditable tabindex=\"0\" autofocus>edit</div>", "true" },
        { "a div marked not editable", "<div id=\"f\" contenteditable=\"false\" tabindex=\"0\" autofocus>edit</div>", "false" },
    };
    // One window for every case: each new window would move the keyboard again.
    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    WebKitWebView* view = controller.webview()->webView();
    webkit_settings_set_enable_javascript(controller.webview()->settings(), TRUE);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // The row's index, taken from its address in the array: the first row is served at /case0.
        // The loop must go by reference, since a copy of the row would have an unrelated address.
        std::string path = "/case" + std::to_string(&testCase - cases);
        // The handler stays registered after this turn of the loop, so it keeps its own copy of
        // the body.
        server.handle(path, [body = std::string(testCase.body)](const TestHttpRequest&) { return html("<html><body>" + body + "</body></html>"); });
        controller.loadRequest(server.url(path));
        ASSERT_TRUE(waitUntilShown(controller, server.url(path)));
        gtk_window_present(browser.window.gobj());
        gtk_widget_grab_focus(GTK_WIDGET(view));
        // Other test windows on the display may take the keyboard at any moment: the answer
        // counts only when the page held it with the element focused, in the same evaluation.
        std::optional<std::string> answer;
        ASSERT_TRUE(testWaitUntilIterating([&] {
            // Focuses the element, then answers with the focus script or with 'lost', all in one
            // evaluation so that the focus cannot move in between. The focus script sits inside a
            // conditional and so has to be an expression. In the first row there is no element f,
            // and the document's focus alone is enough.
            answer = evaluate(view, std::string("var f = document.getElementById('f'); if (f) f.focus();"
                                                "(document.hasFocus() && (!f || document.activeElement === f)) ? ")
                                        + KVDeleteKey::focusScript() + " : 'lost'");
            // Only "lost" is tried again. A failed evaluation has no value, which also ends the
            // wait and then fails the comparison below.
            return answer != "\"lost\"";
        }, 20s));
        EXPECT_EQ(answer, testCase.expected);
    }
}
