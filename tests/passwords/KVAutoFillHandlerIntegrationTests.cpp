/*
 * Drives the password autofill from end to end: a sign-in page in a real browser window, the
 * handler under test, and a credential service on a bus of its own. Each test builds one world,
 * stores credentials straight in the service, opens the page and acts on it by evaluating script.
 * What the page reports reaches the handler asynchronously, so results are awaited by running the
 * main loop, and checks that nothing happens run it for a fixed time first. Settings live in
 * process-wide managers and outlast a world.
 */
#include "shell/passwords/KVAutoFillHandler.h"

#include "DemoSite.h"
#include "TarvoHelper/TarvoHelperTestService.h"
#include "TestBrowserWindow.h"
#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestWait.h"
#include "engine/page/KVScriptMessageHandler.h"
#include "logic/page/KVScriptString.h"
#include "logic/passwords/KVServiceManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestPageView.h"

#include <gtest/gtest.h>
#include <gtkmm/messagedialog.h>

using namespace std::chrono_literals;

namespace {

using Record = TarvoHelperTestService::Record;

// The demo site's sign-in page in a browser window of this process, with the real autofill
// controller talking to a real credential service on a private bus.
struct AutoFillWorld {
    // `prepare` sets up the home the service runs in. The default installs the built helper, and a
    // test can pass a function that does nothing to get a service without one.
    explicit AutoFillWorld(const TarvoHelperTestService::Preparation& prepare = TarvoHelperTestService::installBuiltHelper)
        : service(prepare)
    {
        // The browser member already exists here but has loaded nothing yet, so the handlers are
        // in place before the first request.
        registerDemoHandlers(server);
    }

    // Before any view exists: the page scripts need script, and this process has no site
    // settings that turn it on.
    bool settingsReady = [] {
        // This is the initialiser of the first member, and members are built in order of
        // declaration, so both switches are set before `browser` is created.
        KVSettingsManager::sharedManager().setEnableJavaScript(true);
        KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
        return true;
    }();
    TarvoHelperTestService service;
    // The order of these members matters: the client needs the service's address, the handler
    // needs the client, and destruction runs the other way round, which takes the browser down
    // before the handler and the handler before its client.
    KVServiceManager client { service.address() };
    KVAutoFillHandler handler { client, KVScriptMessageHandler::sharedHandler() };
    KVBrowsingServices services = [this] {
        KVBrowsingServices withAutoFill = TestBrowserWindow::systemServices();
        // A pointer into `handler` is handed to the window, so the handler has to outlive
        // `browser`.
        withAutoFill.loginDataClient = &handler.loginDataClient();
        return withAutoFill;
    }();
    TestHttpServer server { demoSiteRoot() };
    // Held by pointer so that a test can destroy the window early while the handler lives on.
    std::unique_ptr<TestBrowserWindow> browser = std::make_unique<TestBrowserWindow>(services);

    std::string loginUrl(const std::string& query = {}) const { return server.url("/login.html" + query); }
    // Looked up at each call, so it follows the selected tab. A test with several tabs has to keep
    // its own reference to the view it means.
    KVWebView& view() { return *browser->selected().webview(); }

    // Opens the sign-in page and waits until its form has been reported.
    ::testing::AssertionResult openLogin(const std::string& query = {})
    {
        browser->selected().loadRequest(loginUrl(query));
        // This works for a second visit because starting a load drops the view's earlier form at
        // once; otherwise the old page's record would end the wait too early.
        if (!testWaitUntilIterating([&] { return handler.loginDataForWebView(view()) != nullptr; }, 20s))
            return ::testing::AssertionFailure() << "the login form of " << loginUrl(query) << " was never reported; the view shows "
                                                 << view().url() << (view().isLoading() ? " (loading)" : "") << ", page scripts: "
                                                 << run("typeof kvAPIHelper").value_or("no answer").dump();
        return ::testing::AssertionSuccess();
    }

    std::optional<nlohmann::json> run(const std::string& script) { return TestPageView::evaluateIn(view().webView(), script); }
    std::string field(const char* id)
    {
        auto value = run(std::string("document.getElementById('") + id + "').value");
        return value && value->is_string() ? value->get<std::string>() : "<none>";
    }

    // Focuses a field (anew, so the page reports it) and types `text` into it the way an input
    // method would hand it over.
    void type(const char* id, const std::string& text)
    {
        // Assigning `value` replaces the whole text and fires no event by itself, so the input
        // event is dispatched by hand. Typing twice into the same field leaves the focus alone.
        // The text passes through `literal` so that quotes and line breaks in it cannot end the
        // script string.
        run(std::string("(() => { const field = document.getElementById('") + id + "');"
            "if (document.activeElement !== field) { field.blur(); field.focus(); }"
            "field.value = " + KVScriptString::literal(text) + ";"
            "field.dispatchEvent(new InputEvent('input', { bubbles: true })); return true; })()");
    }
    void focus(const char* id)
    {
        // The blur comes first so that a field which already has the focus still gets a new focus
        // event.
        run(std::string("document.activeElement.blur(); document.getElementById('") + id + "').focus(); true");
    }
    // A key as the page reports it when released.
    void key(const char* name)
    {
        // The event goes to whichever element has the focus, so a field must be focused
        // beforehand. Being synthetic, it has no default action: Enter here does not submit the
        // form by itself.
        run(std::string("document.activeElement.dispatchEvent(new KeyboardEvent('keyup', { key: '") + name + "', bubbles: true })); true");
    }

    std::vector<std::string> menuNames()
    {
        std::vector<std::string> names;
        for (const auto& item : handler.autoFillMenuViewController().items())
            names.push_back(item.username());
        // Sorting makes the comparison independent of the menu's row order, so the lists passed to
        // `waitForMenu` must be in ascending order themselves.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool waitForMenu(const std::vector<std::string>& expected)
    {
        return testWaitUntilIterating([&] { return handler.isAutoFillMenuVisible() && menuNames() == expected; }, 10s);
    }

    // Submits the form and waits until the answer has loaded and the offer's lookup has ended.
    ::testing::AssertionResult submit()
    {
        // Counted before submitting, so that posts from earlier rounds in the same test do not
        // satisfy the wait.
        size_t posts = server.requestCount("/login");
        run("document.getElementById('login-form').submit(); true");
        if (!testWaitUntilIterating([&] { return server.requestCount("/login") > posts && !view().isLoading(); }, 20s))
            return ::testing::AssertionFailure() << "the form was not submitted";
        // A visible question ends the wait as well, since the request may count as ongoing until
        // somebody answers it.
        if (!testWaitUntilIterating([&] { return !handler.isOngoingPasswordSaveRequest() || shownAlert(); }, 20s))
            return ::testing::AssertionFailure() << "the saved password was never looked up to the end";
        return ::testing::AssertionSuccess();
    }

    static Gtk::MessageDialog* shownAlert()
    {
        // Searches all top-level windows of the process, so a dialog left open by an earlier step
        // would be found too. Hidden dialogs are passed over.
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (auto* alert = dynamic_cast<Gtk::MessageDialog*>(window); alert && alert->get_visible())
                return alert;
        }
        return nullptr;
    }
    Gtk::MessageDialog* waitForAlert()
    {
        // The outcome of the wait is dropped on purpose: after a timeout the search below returns
        // null, which callers have to check.
        testWaitUntilIterating([] { return shownAlert() != nullptr; }, 20s);
        return shownAlert();
    }
};

} // namespace

TEST(KVAutoFillHandler, FillsTheFormWhenASavedUserNameIsAlreadyInIt)
{
    AutoFillWorld world;
    // `save` takes the password first and the user name second, while a `Record` lists the user
    // name first.
    ASSERT_TRUE(world.service.save("secret-a", "alice", world.loginUrl()));
    ASSERT_TRUE(world.service.save("secret-b", "bob", world.loginUrl()));

    ASSERT_TRUE(world.openLogin("?user=alice"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.field("password") == "secret-a"; }, 10s)) << world.field("password");
    EXPECT_EQ(world.field("username"), "alice");
    // The handler's own record must follow the fill as well, not just the page.
    EXPECT_EQ(world.handler.loginDataForWebView(world.view())->password, "secret-a");

    // An empty form stays empty; focusing its user name offers every saved one.
    ASSERT_TRUE(world.openLogin());
    world.focus("username");
    ASSERT_TRUE(world.waitForMenu({ "alice", "bob" }));
    EXPECT_EQ(world.field("password"), "");

    // An unknown name that is already there fills nothing either.
    ASSERT_TRUE(world.openLogin("?user=mallory"));
    // The condition is never true, so this simply runs the main loop for the full 500 ms and gives
    // an unwanted fill time to show up.
    testWaitUntilIterating([] { return false; }, 500ms);
    EXPECT_EQ(world.field("password"), "");
}

TEST(KVAutoFillHandler, TypingNarrowsTheMenuAndTheKeysChooseARow)
{
    AutoFillWorld world;
    for (const char* name : { "alice", "albert", "bob" })
        ASSERT_TRUE(world.service.save(std::string("pw-") + name, name, world.loginUrl()));
    ASSERT_TRUE(world.openLogin());

    world.type("username", "al");
    ASSERT_TRUE(world.waitForMenu({ "albert", "alice" })) << testing::PrintToString(world.menuNames());
    world.type("username", "ali");
    ASSERT_TRUE(world.waitForMenu({ "alice" })) << testing::PrintToString(world.menuNames());
    // The name typed in full leaves the menu; with nothing left it hides.
    world.type("username", "alice");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !world.handler.isAutoFillMenuVisible(); }, 10s));
    EXPECT_FALSE(world.handler.autoFillMenuWindowController().isShown());

    world.type("username", "al");
    ASSERT_TRUE(world.waitForMenu({ "albert", "alice" }));
    // With two rows the highlight goes from none to row 0, on to row 1 and back to row 0.
    world.key("ArrowDown");
    world.key("ArrowDown");
    world.key("ArrowUp");
    // Key events reach the handler asynchronously, so the highlight is awaited before the row is
    // read and Enter is sent.
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.handler.autoFillMenuViewController().highlightedRow() == 0u; }, 5s));
    // Copied while the menu is still up, because choosing a row closes it. Which of the two names
    // comes first is left open, so the later checks use whatever was there.
    const KVCredentials chosen = world.handler.autoFillMenuViewController().items().front();
    world.key("Enter");
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.field("password") == chosen.password(); }, 10s)) << world.field("password");
    EXPECT_EQ(world.field("username"), chosen.username());
    EXPECT_FALSE(world.handler.isAutoFillMenuVisible());

    // The password field keeps the name that is filled in.
    world.focus("password");
    // Only the chosen name is expected here, although three are stored, because the user-name
    // field is now filled in.
    ASSERT_TRUE(world.waitForMenu({ chosen.username() }));
    world.key("Escape");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !world.handler.isAutoFillMenuVisible(); }, 5s));
    // Keys while the menu is hidden choose nothing.
    world.type("password", "typed");
    world.key("Enter");
    testWaitUntilIterating([] { return false; }, 300ms);
    EXPECT_EQ(world.field("password"), "typed");
}

// A login page with 20 names stored for it, its user-name field focused and the menu showing.
Gtk::Window* openMenuOfTwentyNames(AutoFillWorld& world)
{
    // Failures are reported as null because the ASSERT macros work only in functions returning
    // void; callers check the pointer instead.
    for (int i = 0; i < 20; ++i)
        if (!world.service.save("pw", "user" + std::to_string(i), world.loginUrl()))
            return nullptr;
    if (!world.openLogin())
        return nullptr;
    world.focus("username");
    if (!testWaitUntilIterating([&] { return world.handler.isAutoFillMenuVisible(); }, 10s))
        return nullptr;
    return &world.handler.autoFillMenuWindowController().window();
}

TEST(KVAutoFillHandler, TheMenuStopsGrowingAt480)
{
    AutoFillWorld world;
    Gtk::Window* shown = openMenuOfTwentyNames(world);
    ASSERT_NE(shown, nullptr);
    Gtk::Window& menu = *shown;
    // The size is allocated while the main loop runs, so the height is polled rather than read
    // once.
    ASSERT_TRUE(testWaitUntilIterating([&] { return menu.get_allocated_height() == 480; }, 5s)) << menu.get_allocated_height();
    EXPECT_GE(menu.get_allocated_width(), 188);
}

// Its top left corner is the field's lower left corner, on the screen.
TEST(KVAutoFillHandler, TheMenuSitsUnderTheField)
{
    TEST_NEEDS_X11(TestX11Only::placesWindows);
    AutoFillWorld world;
    Gtk::Window* shown = openMenuOfTwentyNames(world);
    ASSERT_NE(shown, nullptr);
    Gtk::Window& menu = *shown;
    // The rectangle is relative to the view's top left corner, so the view's own place on the
    // screen has to be added before comparing.
    auto corner = world.run("const r = document.getElementById('username').getBoundingClientRect(); [r.left, r.bottom]");
    ASSERT_TRUE(corner);
    int viewX = 0;
    int viewY = 0;
    world.view().widget().get_window()->get_origin(viewX, viewY);
    // A widget without a window of its own returns its parent's, so its offset inside that window
    // is still missing. With the window at (100, 50), an allocation at (0, 40) and a field corner
    // at (20, 200), the menu belongs at (120, 290).
    if (!world.view().widget().get_has_window()) {
        viewX += world.view().widget().get_allocation().get_x();
        viewY += world.view().widget().get_allocation().get_y();
    }
    int menuX = 0;
    int menuY = 0;
    // The origin is read again on each pass until its y is no longer 0, which is taken as the sign
    // that the menu has been placed.
    ASSERT_TRUE(testWaitUntilIterating([&] {
        menu.get_window()->get_origin(menuX, menuY);
        return menuY != 0;
    }, 5s));
    // One pixel of tolerance, because the page measures in fractions and windows sit on whole
    // pixels.
    EXPECT_NEAR(menuX, viewX + (*corner)[0].get<double>(), 1.0);
    EXPECT_NEAR(menuY, viewY + (*corner)[1].get<double>(), 1.0);
}

// A menu left where it was while its window moves would point at nothing: it goes.
TEST(KVAutoFillHandler, TheMenuGoesWhenTheWindowMoves)
{
    TEST_NEEDS_X11(TestX11Only::placesWindows);
    AutoFillWorld world;
    Gtk::Window* shown = openMenuOfTwentyNames(world);
    ASSERT_NE(shown, nullptr);
    Gtk::Window& menu = *shown;
    int windowX = 0;
    int windowY = 0;
    world.browser->window.get_position(windowX, windowY);
    // Moved relative to the current position, so the window really changes place wherever it was
    // put.
    world.browser->window.move(windowX + 40, windowY + 30);
    EXPECT_TRUE(testWaitUntilIterating([&] { return !world.handler.isAutoFillMenuVisible() && !menu.get_visible(); }, 5s));
}

TEST(KVAutoFillHandler, OffersToSaveANewPasswordAndToUpdateAChangedOne)
{
    AutoFillWorld world;
    ASSERT_TRUE(world.openLogin());
    world.type("username", "carol");
    world.type("password", "first");
    ASSERT_TRUE(world.submit());
    Gtk::MessageDialog* alert = world.waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->property_text().get_value(), "Would you like to save this password?");
    EXPECT_EQ(alert->property_secondary_text().get_value(), "You can view and remove saved passwords in preferences.");
    EXPECT_EQ(alert->get_transient_for(), &world.browser->window);
    EXPECT_EQ(world.handler.loginDataForWebView(world.view()), nullptr) << "the form is forgotten once the question is up";
    alert->response(Gtk::RESPONSE_ACCEPT);
    // Accepting starts a save that finishes later, so the store is polled before its content is
    // compared.
    ASSERT_TRUE(testWaitUntilIterating([&] { return !world.service.all().empty(); }, 10s));
    EXPECT_EQ(world.service.all(), (std::vector<Record> { { "carol", "first", world.loginUrl() } }));
    EXPECT_FALSE(world.handler.isOngoingPasswordSaveRequest());

    // The same pair again: nothing to ask.
    ASSERT_TRUE(world.openLogin());
    world.type("username", "carol");
    world.type("password", "first");
    ASSERT_TRUE(world.submit());
    testWaitUntilIterating([] { return false; }, 300ms);
    EXPECT_EQ(AutoFillWorld::shownAlert(), nullptr);

    // A changed password: the update question, which "Not Now" leaves unanswered.
    for (int response : { Gtk::RESPONSE_CANCEL, Gtk::RESPONSE_ACCEPT }) {
        // The refusal has to come before the acceptance: once "second" is stored, submitting it
        // again would be the unchanged pair that raises no question.
        ASSERT_TRUE(world.openLogin());
        world.type("username", "carol");
        world.type("password", "second");
        ASSERT_TRUE(world.submit());
        alert = world.waitForAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->property_text().get_value(), "Do you want to update the password saved for \"carol\" on \"127.0.0.1\"");
        alert->response(response);
        // After the refusal the store must still hold "first", and after the acceptance "second".
        std::string expected = response == Gtk::RESPONSE_ACCEPT ? "second" : "first";
        // A stored answer is waited for; that nothing changes is given a moment to prove wrong.
        if (response == Gtk::RESPONSE_ACCEPT)
            testWaitUntilIterating([&] { return world.service.passwordFor("carol", world.loginUrl()) == expected; }, 10s);
        else
            testWaitUntilIterating([] { return false; }, 300ms);
        EXPECT_EQ(world.service.passwordFor("carol", world.loginUrl()), expected);
    }
}

TEST(KVAutoFillHandler, AsksNothingForEmptyFieldsUntouchedFormsOrWithAutofillOff)
{
    struct Row {
        const char* name;
        // Null means that the fields are not touched at all, while an empty string is typed like
        // any other text and does send an input event.
        const char* username;
        const char* password;
        bool autofill;
    };
    const std::vector<Row> rows {
        { "empty password", "dave", "", true },
        { "empty user name", "", "pw", true },
        { "nothing typed", nullptr, nullptr, true },
        { "autofill off", "dave", "pw", false },
    };
    AutoFillWorld world;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
        ASSERT_TRUE(world.openLogin());
        // Switched only after the form has been reported, so the last row covers a form the
        // handler already knows when autofill goes off.
        KVBehaviorManager::sharedManager().setAutoFillandSavePassword(row.autofill);
        if (row.username) {
            world.type("username", row.username);
            world.type("password", row.password);
        }
        ASSERT_TRUE(world.submit());
        testWaitUntilIterating([] { return false; }, 300ms);
        EXPECT_EQ(AutoFillWorld::shownAlert(), nullptr);
        EXPECT_TRUE(world.service.all().empty());
    }
    // The manager is shared by the whole process, so the last row's setting is undone for whatever
    // runs next.
    KVBehaviorManager::sharedManager().setAutoFillandSavePassword(true);
}

TEST(KVAutoFillHandler, FillsHostileNamesAsPlainText)
{
    AutoFillWorld world;
    // Quotes, a backslash, a closing script tag and an image with an error handler: pasted
    // unescaped into script or markup, the text would break out of it.
    const std::string name = "q\"u'o\\te</script><img src=x onerror=\"window.pwned=2\">";
    const std::string password = "\"); window.pwned = 1; (\"\n`${1}`";
    ASSERT_TRUE(world.service.save(password, name, world.loginUrl()));
    ASSERT_TRUE(world.openLogin());
    world.focus("username");
    ASSERT_TRUE(world.waitForMenu({ name }));
    world.key("ArrowDown");
    world.key("Enter");
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.field("username") == name; }, 10s)) << world.field("username");
    // A password field drops line breaks, as it does for typed text.
    EXPECT_EQ(world.field("password"), "\"); window.pwned = 1; (\"`${1}`");
    // The name would set the variable to 2 and the password to 1, so "undefined" shows that
    // neither was run.
    EXPECT_EQ(world.run("typeof window.pwned"), nlohmann::json("undefined"));
}

TEST(KVAutoFillHandler, ForgetsAViewsFormOnReloadNewLoadsAndWhenTheViewGoes)
{
    AutoFillWorld world;
    ASSERT_TRUE(world.openLogin());
    world.browser->selected().refresh();
    // Checked without running the main loop in between, so the handler must forget the form within
    // the `refresh` call itself.
    EXPECT_EQ(world.handler.loginDataForWebView(world.view()), nullptr);
    // Waiting for the new report puts the count back to 1, which gives the drop to 0 in the next
    // step something to prove.
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.handler.loginFormCount() == 1; }, 20s)) << "the reloaded page reports again";

    world.browser->selected().loadRequest(world.server.url("/index.html"));
    EXPECT_EQ(world.handler.loginFormCount(), 0u);

    ASSERT_TRUE(world.openLogin());
    world.focus("username");
    // Destroys the window with the field focused while the handler stays alive. `world.view()`
    // must not be called after this, as it goes through `browser`.
    world.browser.reset();
    EXPECT_EQ(world.handler.loginFormCount(), 0u);
    EXPECT_FALSE(world.handler.isAutoFillMenuVisible());
}

TEST(KVAutoFillHandler, AServiceThatDoesNotAnswerNeitherBreaksNorBlocksLaterOffers)
{
    // The empty preparation replaces the one that installs the helper, so the lookups made from
    // here on have nothing to answer them.
    AutoFillWorld world([](const TestTemporaryHome&) {});
    ASSERT_TRUE(world.openLogin("?user=alice"));
    world.focus("username");
    world.type("username", "carol");
    world.type("password", "pw");
    ASSERT_TRUE(world.submit());
    // `submit` also returns when a dialog is showing, so the end of the request is asserted
    // separately.
    EXPECT_FALSE(world.handler.isOngoingPasswordSaveRequest()) << "a lost answer keeps no offer pending";
    EXPECT_FALSE(world.handler.isAutoFillMenuVisible());
    EXPECT_EQ(AutoFillWorld::shownAlert(), nullptr);
}

TEST(KVAutoFillHandler, AWindowAPageOpensHasItsOwnFormFilledEvenAfterItsOpenerCloses)
{
    AutoFillWorld world;
    // The page opens its window from evaluated script, without a click, so pop-up blocking has to
    // be off.
    KVSettingsManager::sharedManager().setBlockPopupWindow(false);
    ASSERT_TRUE(world.service.save("secret-a", "alice", world.loginUrl()));
    ASSERT_TRUE(world.openLogin());
    // Kept as a reference now, because `world.view()` means the selected tab and could be the
    // popup later on.
    KVWebView& opener = world.view();
    auto fieldOf = [](KVWebView& view, const char* id) {
        auto value = TestPageView::evaluateIn(view.webView(), std::string("document.getElementById('") + id + "').value");
        return value && value->is_string() ? value->get<std::string>() : "<none>";
    };

    world.run("window.open(" + KVScriptString::literal(world.loginUrl("?user=alice")) + "); true");
    ASSERT_TRUE(testWaitUntilIterating([&] { return world.browser->tabs.tabsCount() == 2; }, 20s));
    // The new tab is at index 1 and its opener at index 0, which the removal below relies on.
    KVWebView& popup = *world.browser->tabs.tabs()[1]->viewController()->webview();
    ASSERT_TRUE(testWaitUntilIterating([&] { return fieldOf(popup, "password") == "secret-a"; }, 20s)) << fieldOf(popup, "password");
    ASSERT_NE(world.handler.loginDataForWebView(popup), nullptr);
    EXPECT_EQ(world.handler.loginDataForWebView(popup)->username, "alice");
    ASSERT_NE(world.handler.loginDataForWebView(opener), nullptr);
    EXPECT_EQ(world.handler.loginDataForWebView(opener)->username, "") << "the popup's form was recorded under its opener";
    EXPECT_EQ(fieldOf(opener, "password"), "") << "the popup's credential was filled into its opener";

    // `opener` belongs to this tab and is not used from here on; `popup` is in the tab that
    // remains.
    world.browser->tabs.removeTab(*world.browser->tabs.tabs()[0]);
    ASSERT_EQ(world.browser->tabs.tabsCount(), 1u);
    // The extra parameter makes the address differ from the first one, so waiting for it cannot be
    // satisfied by the page that was already filled.
    std::string again = world.loginUrl("?user=alice&again");
    TestPageView::evaluateIn(popup.webView(), "location.href = " + KVScriptString::literal(again) + "; true");
    ASSERT_TRUE(testWaitUntilIterating([&] { return popup.url() == again && fieldOf(popup, "password") == "secret-a"; }, 20s))
        << popup.url() << " shows " << fieldOf(popup, "password");
    EXPECT_EQ(world.handler.loginDataForWebView(popup)->password, "secret-a");
}
