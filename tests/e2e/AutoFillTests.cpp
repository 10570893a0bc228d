#include "DemoSite.h"
#include "TarvoHelper/TarvoHelperTestService.h"
#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/passwords/KVServiceFile.h"
#include "logic/stores/KVAtomicFile.h"
#include "shared/TarvoHelperProtocol.h"

#include <csignal>
#include <fstream>
#include <giomm.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Record = TarvoHelperTestService::Record;

// A site application on the demo site's sign-in page, on a display and a session bus of its own,
// with the credential service of its bundle. The test types with the keyboard as a person would
// and reads what the form sent from the server.
struct SignInSite {
    static constexpr const char* name = "Login Demo";

    TestTemporaryHome home;
    TestDisplay display;
    TestHttpServer server { demoSiteRoot() };
    TestSiteApplication application;
    std::unique_ptr<TestSessionBus> bus;
    Glib::RefPtr<Gio::DBus::Connection> connection;
    std::unique_ptr<TestProcess> process;

    explicit SignInSite(const std::string& query = {}, bool autofill = true)
        : application(home, name, server.url("/login.html" + query))
    {
        registerDemoHandlers(server);
        // The form page tells the server once it has loaded, so a test that comes back to the
        // form types only when the keys can land there.
        server.handle("/login.html", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = KVAtomicFile::read(demoSiteRoot() + "/login.html").value_or("");
            response.body.insert(response.body.rfind("</body>"),
                                 "<script>addEventListener('load', () => { new Image().src = '/form-loaded?' + Date.now(); });</script>\n");
            return response;
        });
        // After signing in the page sends the user back to the form, so one run can sign in again.
        server.handle("/login", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = "<!DOCTYPE html><html><head><title>Signed in</title>"
                            "<meta http-equiv='refresh' content='0; url=/login.html'></head><body>Signed in</body></html>";
            return response;
        });
        std::ofstream(application.settingsFolder() + "behavior.json")
            << nlohmann::json { { "autoFillandSavePassword", autofill }, { "dontSendToPreviousPageOnDelete", false }, { "version", 1.1 } }.dump();
        auto ensured = KVServiceFile::ensureServiceFile(application.bundlePath() + "/Contents/bin/TarvoHelper");
        EXPECT_TRUE(ensured) << ensured.error().description;
        bus = std::make_unique<TestSessionBus>(home.environment());
        Gio::init();
        connection = Gio::DBus::Connection::create_for_address_sync(
            bus->address(), Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    }

    ~SignInSite()
    {
        if (process) {
            process->signal(SIGTERM);
            EXPECT_EQ(process->waitForExit(30s), 0) << process->output();
        }
    }

    std::string loginUrl() const { return server.url("/login.html"); }

    void save(const std::string& user, const std::string& password)
    {
        TarvoHelperTestService::callOn(connection, TarvoHelperProtocol::saveCredentials,
                                       TarvoHelperTestService::strings({ password, user, loginUrl() }));
    }
    std::vector<Record> saved()
    {
        return TarvoHelperTestService::records(
            TarvoHelperTestService::callOn(connection, TarvoHelperProtocol::allSavedCredentials, TarvoHelperTestService::strings({})));
    }

    // Starts the application and waits until the form can take keys: the page has loaded and the
    // pointer rests on its window.
    void launch()
    {
        size_t forms = server.requestCount("/login.html");
        process = application.launch(*bus, {}, &display);
        ASSERT_TRUE(testWaitUntil([&] { return server.requestCount("/login.html") > forms; }, 60s)) << process->output();
        testWaitUntil([&] { return server.requestCount("/favicon.ico") > 0; }, 10s);
        // On a display without a window manager the keyboard follows the pointer.
        ASSERT_TRUE(xdotool({ "mousemove", "960", "600" }));
        // The page script reports the form once it is parsed; give it that moment.
        testWaitUntil([] { return false; }, 700ms);
    }

    bool xdotool(std::vector<std::string> arguments) { return display.xdotool(std::move(arguments)).has_value(); }
    bool type(const std::string& text) { return xdotool({ "type", "--delay", "80", text }); }
    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> arguments { "key", "--delay", "150" };
        arguments.insert(arguments.end(), names.begin(), names.end());
        return xdotool(arguments);
    }

    // The form the application sent with its next sign-in.
    std::map<std::string, std::string> nextSignIn(size_t before)
    {
        if (!testWaitUntil([&] { return server.requestCount("/login") > before; }, 20s))
            return {};
        TestHttpRequest post;
        for (const auto& request : server.requests())
            if (request.path == "/login")
                post = request;
        std::map<std::string, std::string> fields;
        KVGHashTable form(soup_form_decode(post.body.c_str()));
        GHashTableIter iterator;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iterator, form.get());
        while (g_hash_table_iter_next(&iterator, &key, &value))
            fields[static_cast<const char*>(key)] = static_cast<const char*>(value);
        return fields;
    }

    // The windows titled with the application's name: the browser window, and the save or update
    // question when one is up.
    std::vector<unsigned long> windowsNamedAfterTheApplication()
    {
        return display.visibleWindowsNamed(std::string("^") + name + "$");
    }
    bool questionShown() { return windowsNamedAfterTheApplication().size() > 1; }
    bool waitForQuestion() { return testWaitUntil([&] { return questionShown(); }, 20s); }
    // The question is the newest of them; the key goes to it.
    bool answerQuestion(const char* key)
    {
        auto windows = windowsNamedAfterTheApplication();
        return windows.size() > 1 && xdotool({ "windowfocus", "--sync", std::to_string(windows.back()), "key", key });
    }
    // Gives the keyboard back to the browser window, as a window manager would once a question
    // has gone.
    bool focusBrowserWindow()
    {
        auto windows = windowsNamedAfterTheApplication();
        return !windows.empty() && xdotool({ "windowfocus", "--sync", std::to_string(windows.front()) });
    }
    // After the sign-in arrived, the lookup behind a question takes a bus round trip or two.
    bool noQuestionComes()
    {
        testWaitUntil([] { return false; }, 2s);
        return !questionShown();
    }
};

} // namespace

TEST(AutoFill, TypingNarrowsTheMenuAndDownReturnFillsTheChosenName)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    SignInSite site;
    site.save("alice", "pw-alice");
    site.save("albert", "pw-albert");
    site.save("bob", "pw-bob");
    site.launch();
    size_t before = site.server.requestCount("/login");
    ASSERT_TRUE(site.type("al"));
    // Three steps down stay on the last of the two names that start with "al"; Return fills it
    // (and does not submit), the next Return signs in.
    ASSERT_TRUE(site.keys({ "Down", "Down", "Down", "Up", "Return" }));
    testWaitUntil([] { return false; }, 500ms);
    EXPECT_EQ(site.server.requestCount("/login"), before) << "choosing a name must not submit the form";
    ASSERT_TRUE(site.keys({ "Return" }));
    auto fields = site.nextSignIn(before);
    ASSERT_TRUE(fields["username"] == "alice" || fields["username"] == "albert") << fields["username"] << site.process->output();
    EXPECT_EQ(fields["password"], "pw-" + fields["username"]);
}


TEST(AutoFill, ASavedCredentialFillsTheFormWhenItsUserNameIsThere)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    SignInSite site("?user=alice");
    site.save("alice", "secret-a");
    site.save("bob", "secret-b");
    site.launch();
    size_t before = site.server.requestCount("/login");
    // The name is there and the password was filled: Return signs in.
    ASSERT_TRUE(site.keys({ "Return" }));
    auto fields = site.nextSignIn(before);
    EXPECT_EQ(fields["username"], "alice") << site.process->output();
    EXPECT_EQ(fields["password"], "secret-a");
    EXPECT_TRUE(site.noQuestionComes()) << "the filled password is the saved one";
}

TEST(AutoFill, ANewPasswordIsOfferedForSavingAndAChangedOneForUpdating)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    SignInSite site;
    site.launch();
    size_t before = site.server.requestCount("/login");
    ASSERT_TRUE(site.type("carol"));
    ASSERT_TRUE(site.keys({ "Tab" }));
    ASSERT_TRUE(site.type("first"));
    ASSERT_TRUE(site.keys({ "Return" }));
    ASSERT_EQ(site.nextSignIn(before)["username"], "carol") << site.process->output();
    ASSERT_TRUE(site.waitForQuestion()) << site.process->output();
    // Return answers with the default button, "Save Password".
    ASSERT_TRUE(site.answerQuestion("Return"));
    ASSERT_TRUE(testWaitUntil([&] { return !site.saved().empty(); }, 20s));
    EXPECT_EQ(site.saved(), (std::vector<Record> { { "carol", "first", site.loginUrl() } }));

    // Back on the form (the site sends the user there), the same pair again asks nothing.
    auto signInAgain = [&](const char* password) {
        // Every sign-in so far has led back to the form once.
        EXPECT_TRUE(testWaitUntil([&] { return site.server.requestCount("/form-loaded") > site.server.requestCount("/login"); }, 30s));
        EXPECT_TRUE(site.focusBrowserWindow());
        testWaitUntil([] { return false; }, 700ms);
        size_t posts = site.server.requestCount("/login");
        // The menu opens on both fields (carol is saved); Escape closes it before Tab and Return.
        EXPECT_TRUE(site.type("carol"));
        EXPECT_TRUE(site.keys({ "Escape", "Tab" }));
        EXPECT_TRUE(site.type(password));
        EXPECT_TRUE(site.keys({ "Escape", "Return" }));
        return site.nextSignIn(posts);
    };
    auto again = signInAgain("first");
    EXPECT_EQ(again["username"], "carol");
    EXPECT_EQ(again["password"], "first");
    EXPECT_TRUE(site.noQuestionComes());

    EXPECT_EQ(signInAgain("second")["password"], "second");
    ASSERT_TRUE(site.waitForQuestion()) << "a changed password is offered for updating";
    ASSERT_TRUE(site.answerQuestion("Return"));
    EXPECT_TRUE(testWaitUntil([&] { return site.saved() == std::vector<Record> { { "carol", "second", site.loginUrl() } }; }, 20s));
}

TEST(AutoFill, NothingHappensWithAutofillOff)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    SignInSite site("?user=alice", false);
    site.save("alice", "secret-a");
    site.launch();
    size_t before = site.server.requestCount("/login");
    ASSERT_TRUE(site.keys({ "Tab" }));
    ASSERT_TRUE(site.type("typed"));
    ASSERT_TRUE(site.keys({ "Return" }));
    auto fields = site.nextSignIn(before);
    EXPECT_EQ(fields["username"], "alice");
    EXPECT_EQ(fields["password"], "typed") << "nothing was filled";
    EXPECT_TRUE(site.noQuestionComes());
    EXPECT_EQ(site.saved(), (std::vector<Record> { { "alice", "secret-a", site.loginUrl() } }));
}
