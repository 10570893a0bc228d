#include "DemoSite.h"
#include "TestDisplay.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "passwords/KVServiceFile.h"
#include "shared/TarvoHelperProtocol.h"

#include <csignal>
#include <giomm.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

using namespace std::chrono_literals;

namespace {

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

    SignInSite()
        : application(home, name, server.url("/login.html"))
    {
        registerDemoHandlers(server);
        std::string error;
        EXPECT_TRUE(KVServiceFile::ensureServiceFile(application.bundlePath() + "/Contents/bin/TarvoHelper", &error)) << error;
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

    Glib::VariantContainerBase call(const char* method, const std::vector<std::string>& arguments)
    {
        std::vector<Glib::VariantBase> values;
        for (const auto& argument : arguments)
            values.push_back(Glib::Variant<Glib::ustring>::create(argument));
        auto parameters = values.empty() ? Glib::VariantContainerBase(g_variant_new_tuple(nullptr, 0), false)
                                         : Glib::VariantContainerBase::create_tuple(values);
        return connection->call_sync(TarvoHelperProtocol::objectPath, TarvoHelperProtocol::interfaceName, method, parameters,
                                     TarvoHelperProtocol::busName, 20000);
    }
    void save(const std::string& user, const std::string& password) { call(TarvoHelperProtocol::saveCredentials, { password, user, loginUrl() }); }
    // Starts the application and waits until the form can take keys: the page has loaded and the
    // pointer rests on its window.
    void launch()
    {
        size_t forms = server.requestCount("/login.html");
        process = application.launch(*bus, {}, display.name());
        ASSERT_TRUE(testWaitUntil([&] { return server.requestCount("/login.html") > forms; }, 60s)) << process->output();
        testWaitUntil([&] { return server.requestCount("/favicon.ico") > 0; }, 10s);
        // On a display without a window manager the keyboard follows the pointer.
        ASSERT_TRUE(xdotool({ "mousemove", "960", "600" }));
        // The page script reports the form once it is parsed; give it that moment.
        testWaitUntil([] { return false; }, 700ms);
    }

    bool xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "/usr/bin/xdotool");
        TestProcess tool(arguments, { { "DISPLAY", display.name() } });
        return tool.waitForExit(20s) == 0;
    }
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
        GHashTable* form = soup_form_decode(post.body.c_str());
        GHashTableIter iterator;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iterator, form);
        while (g_hash_table_iter_next(&iterator, &key, &value))
            fields[static_cast<const char*>(key)] = static_cast<const char*>(value);
        g_hash_table_unref(form);
        return fields;
    }
};

} // namespace

TEST(AutoFill, TypingNarrowsTheMenuAndDownReturnFillsTheChosenName)
{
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

