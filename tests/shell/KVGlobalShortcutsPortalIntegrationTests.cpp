#include "TestLogCapture.h"
#include "TestSessionBus.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/base/KVGObjectRef.h"
#include "shell/KVGlobalShortcutsPortal.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Makes a connection of its own for each caller instead of sharing one. The message bus flag makes
// it register with the bus and get a unique name, from which the double later builds the session
// and request paths.
KVGObjectRef<GDBusConnection> connectTo(const std::string& address)
{
    auto connection = KVGObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    // Throwing here ends the test while its desktop is still being built, before a null connection
    // can reach the code under test.
    if (!connection)
        throw std::runtime_error("no connection to the test bus");
    return connection;
}

// The desktop portal's GlobalShortcuts interface as a desktop offers it: every call opens a
// Request object under the caller's name and the token it gave, and the answer comes as that
// request's Response signal after the call has returned.
class TestShortcutsPortal {
public:
    // One shortcut as a granted BindShortcuts call delivered it. The trigger is empty when the
    // call gave no preferred_trigger.
    struct Binding {
        std::string session;
        std::string id;
        std::string trigger;
    };

    // The double answers from a thread of its own, as a separate process would, so the code under
    // test may wait for it synchronously.
    explicit TestShortcutsPortal(const std::string& address)
    {
        // Carries the outcome of start() from the new thread to the constructor, which waits for
        // it. When the constructor returns normally, the object is registered and the bus has
        // answered the name request, so a test can call the portal at once.
        std::promise<std::string> started;
        auto result = started.get_future();
        m_thread = std::thread([this, address, &started] {
            KVOwned<GMainContext, g_main_context_unref> context(g_main_context_new());
            // Must come before start(): GDBus delivers an object's calls to the context that was
            // the thread default when the object was registered. Without this line they would go
            // to the global default context, and a test thread blocked in a synchronous call would
            // wait for an answer it had to give itself.
            g_main_context_push_thread_default(context.get());
            std::string problem = start(address);
            m_loop.reset(g_main_loop_new(context.get(), FALSE));
            started.set_value(problem);
            // After a failed start the loop is not run. The thread goes straight to the clean-up
            // below, which lets the constructor's join return.
            if (problem.empty())
                g_main_loop_run(m_loop.get());
            // Zero means that no object was registered. The object is removed before the
            // connection is dropped, and both happen while the thread's own context is still the
            // default one.
            if (m_registration)
                g_dbus_connection_unregister_object(m_connection.get(), m_registration);
            m_connection = {};
            g_main_context_pop_thread_default(context.get());
        });
        std::string problem = result.get();
        // The destructor does not run for an object whose constructor throws, so the thread is
        // joined here. Destroying a std::thread that is still joinable would end the whole test
        // program.
        if (!problem.empty()) {
            m_thread.join();
            throw std::runtime_error(problem);
        }
    }
    // Quitting the loop lets the thread go on to unregister the object and release the connection.
    // The join has to finish before the members are destroyed, because that clean-up still uses
    // them.
    ~TestShortcutsPortal()
    {
        g_main_loop_quit(m_loop.get());
        m_thread.join();
    }

    // Answers the next requests with this response code (0 granted, 1 cancelled by the user).
    void answerWith(guint32 response) { m_response = response; }
    // Returns a copy made under the lock, so a test can look through it while the double's thread
    // adds further bindings.
    std::vector<Binding> bindings() const
    {
        std::lock_guard lock(m_mutex);
        return m_bindings;
    }
    std::vector<std::string> sessions() const
    {
        std::lock_guard lock(m_mutex);
        return m_sessions;
    }

    // Plays the user pressing a shortcut. The caller picks both the session and the shortcut id
    // freely, which lets a test send presses that the client must ignore.
    void press(const std::string& session, const std::string& shortcut)
    {
        // The null destination makes this a broadcast, so the client has to tell from the
        // arguments whether the press is its own.
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, KVGlobalShortcutsPortal::objectPath,
                                      KVGlobalShortcutsPortal::interfaceName, "Activated",
                                      g_variant_new("(ost@a{sv})", session.c_str(), shortcut.c_str(), guint64(0),
                                                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                      nullptr);
        // Emitting only queues the signal. The flush waits until it has been written to the bus.
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
    }

private:
    // GDBus checks incoming calls against this description before it hands them on. methodCalled
    // can therefore unpack the parameters with fixed format strings and take whatever is not
    // CreateSession for BindShortcuts. A method added here needs a branch there.
    static constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

    // Runs on the double's thread and returns an empty string on success, otherwise the text that
    // the constructor throws.
    std::string start(const std::string& address)
    {
        m_connection = KVGObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        if (!m_connection)
            return "the portal double could not reach the bus";
        KVGError error;
        auto node = KVOwned<GDBusNodeInfo, g_dbus_node_info_unref>(g_dbus_node_info_new_for_xml(introspection, error.out()));
        static const GDBusInterfaceVTable vtable { methodCalled, propertyRead, nullptr, {} };
        // The object is registered before the name is requested, so a client that finds the name
        // owned also finds the object behind it. The callbacks get this as a bare pointer, which
        // holds because the thread unregisters the object before the destructor returns.
        m_registration = g_dbus_connection_register_object(m_connection.get(), KVGlobalShortcutsPortal::objectPath,
                                                           node.get()->interfaces[0], &vtable, this, nullptr, error.out());
        KVGVariant owned(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "RequestName",
                                                     g_variant_new("(su)", KVGlobalShortcutsPortal::busName, 4u), G_VARIANT_TYPE("(u)"),
                                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        if (!m_registration || !owned)
            return "the portal double could not take its place on the bus";
        return {};
    }

    // Turns a unique bus name into one element of an object path: ":1.42" loses its colon and
    // becomes "1_42", since a path element may hold only letters, digits and underscores. A client
    // can work out the same element from its own name.
    static std::string senderPart(const gchar* sender)
    {
        std::string part = sender + 1;
        std::replace(part.begin(), part.end(), '.', '_');
        return part;
    }

    // The interface declares a single property, so the requested name needs no look.
    static GVariant* propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer)
    {
        return g_variant_new_uint32(1);
    }

    // Serves both methods in the same steps: unpack the call, note what it asks for if the
    // response code grants it, return the request's path, then send the Response signal with the
    // results.
    static void methodCalled(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<TestShortcutsPortal*>(data);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        KVGVariant options;
        if (std::string(method) == "CreateSession") {
            g_variant_get(parameters, "(@a{sv})", options.out());
            // The "&s" lookups borrow the text from the options, which must outlive it. The empty
            // default stays in place when the caller gave no token.
            const gchar* sessionToken = "";
            g_variant_lookup(options.get(), "session_handle_token", "&s", &sessionToken);
            std::string session = std::string("/org/freedesktop/portal/desktop/session/") + senderPart(sender) + "/" + sessionToken;
            if (self->m_response == 0) {
                std::lock_guard lock(self->m_mutex);
                self->m_sessions.push_back(session);
            }
            // The handle is sent even with a refusal, so a client has to go by the response code
            // and not by the presence of a handle.
            g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        } else {
            const gchar* session = nullptr;
            GVariantIter* shortcuts = nullptr;
            const gchar* parent = nullptr;
            // The "&" strings are borrowed from the parameters, while the iterator is allocated
            // for this call and has to be freed after the loop.
            g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, options.out());
            const gchar* id = nullptr;
            GVariant* properties = nullptr;
            while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
                // Each pass receives a new reference to the properties, and owner holds it for
                // that pass. The trigger points into the properties, so Binding stores a copy.
                KVGVariant owner(properties);
                const gchar* trigger = "";
                g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
                if (self->m_response == 0) {
                    std::lock_guard lock(self->m_mutex);
                    self->m_bindings.push_back({ session, id, trigger });
                }
            }
            g_variant_iter_free(shortcuts);
        }
        const gchar* token = "";
        g_variant_lookup(options.get(), "handle_token", "&s", &token);
        std::string request = std::string("/org/freedesktop/portal/desktop/request/") + senderPart(sender) + "/" + token;
        // The reply goes out before the signal on the same connection, and the bus keeps that
        // order. The client thus knows the request's path before its Response arrives.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        // Addressed to the caller alone, unlike the broadcast in press(). Building the tuple also
        // ends the results builder, so it needs no clearing.
        g_dbus_connection_emit_signal(self->m_connection.get(), sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", self->m_response.load(), &results), nullptr);
    }

    // Started in the constructor's body, when the members below are already initialised for the
    // thread to use.
    std::thread m_thread;
    KVOwned<GMainLoop, g_main_loop_unref> m_loop;
    KVGObjectRef<GDBusConnection> m_connection;
    guint m_registration = 0;
    // Atomic because the test thread sets it while the double's thread reads it. The initial 0
    // grants requests unless a test says otherwise.
    std::atomic<guint32> m_response = 0;
    // Guards the two vectors below, and is mutable so that the const accessors can lock it.
    mutable std::mutex m_mutex;
    std::vector<Binding> m_bindings;
    std::vector<std::string> m_sessions;
};

// The order of the members counts: the bus needs the home's environment and the connection needs
// the bus's address. They are destroyed in reverse, so the connection goes before its bus and the
// bus before its home.
struct PortalDesktop {
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    KVGObjectRef<GDBusConnection> application = connectTo(bus.address());
};

} // namespace

TEST(KVGlobalShortcutsPortal, IsOfferedOnlyWhereTheDesktopPortalAnswersForTheInterface)
{
    PortalDesktop desktop;
    // Nothing has taken the portal's name on this private bus yet. The double below takes it
    // before its constructor returns, so the second check needs no waiting.
    EXPECT_FALSE(KVGlobalShortcutsPortal::offeredOn(desktop.application.get()));
    TestShortcutsPortal portal(desktop.bus.address());
    EXPECT_TRUE(KVGlobalShortcutsPortal::offeredOn(desktop.application.get()));
}

TEST(KVGlobalShortcutsPortal, BindsTheHotKeyInASessionAndAnswersOnlyItsOwnActivations)
{
    PortalDesktop desktop;
    TestShortcutsPortal portal(desktop.bus.address());
    int presses = 0;
    KVGlobalShortcutsPortal shortcuts(desktop.application.get(), [&] { ++presses; });

    shortcuts.bind("CTRL+ALT+s");
    // The client learns of its session and its binding through signals, which reach it only while
    // this thread's main loop is iterated.
    ASSERT_TRUE(testWaitUntilIterating([&] { return shortcuts.bound(); }, 10s));
    ASSERT_EQ(portal.sessions().size(), 1u);
    EXPECT_EQ(shortcuts.session(), portal.sessions().front());
    ASSERT_EQ(portal.bindings().size(), 1u);
    EXPECT_EQ(portal.bindings().front().session, portal.sessions().front());
    EXPECT_EQ(portal.bindings().front().id, KVGlobalShortcutsPortal::shortcutId);
    EXPECT_EQ(portal.bindings().front().trigger, "CTRL+ALT+s");

    portal.press(shortcuts.session(), KVGlobalShortcutsPortal::shortcutId);
    EXPECT_TRUE(testWaitUntilIterating([&] { return presses == 1; }, 10s));

    // A new key makes a new session; the old session's presses and other shortcuts are not ours.
    const std::string oldSession = shortcuts.session();
    shortcuts.bind("CTRL+F5");
    ASSERT_TRUE(testWaitUntilIterating([&] { return shortcuts.bound() && shortcuts.session() != oldSession; }, 10s));
    // Bindings are appended, so the last one belongs to the newest bind.
    EXPECT_EQ(portal.bindings().back().trigger, "CTRL+F5");
    portal.press(oldSession, KVGlobalShortcutsPortal::shortcutId);
    portal.press(shortcuts.session(), "another-shortcut");
    // The valid press is sent last, and signals from one sender arrive in order, so the two
    // foreign ones have already been delivered when it is. A foreign press counted by mistake
    // could also bring presses to 2, which is why a third is waited for below.
    portal.press(shortcuts.session(), KVGlobalShortcutsPortal::shortcutId);
    EXPECT_TRUE(testWaitUntilIterating([&] { return presses == 2; }, 10s));
    // Let anything still on its way arrive, then make sure the foreign presses counted nothing.
    EXPECT_FALSE(testWaitUntilIterating([&] { return presses > 2; }, 500ms));
    EXPECT_EQ(presses, 2);
}

TEST(KVGlobalShortcutsPortal, ARefusedSessionLeavesTheKeyUnboundUntilTheNextBind)
{
    PortalDesktop desktop;
    TestShortcutsPortal portal(desktop.bus.address());
    portal.answerWith(1);
    TestLogCapture log("Sitewrap-shell");
    KVGlobalShortcutsPortal shortcuts(desktop.application.get(), [] {});

    shortcuts.bind("CTRL+ALT+s");
    // A refusal leaves bound() false as it was before, so the log line is the sign that the answer
    // has arrived.
    ASSERT_TRUE(testWaitUntilIterating([&] { return log.count("made no global shortcut session (response 1)") == 1; }, 10s))
        << testing::PrintToString(log.lines());
    EXPECT_FALSE(shortcuts.bound());
    EXPECT_EQ(shortcuts.session(), "");
    EXPECT_TRUE(portal.bindings().empty());

    portal.answerWith(0);
    // Asks for the same key again: a refused attempt must not count as a key already bound.
    shortcuts.bind("CTRL+ALT+s");
    EXPECT_TRUE(testWaitUntilIterating([&] { return shortcuts.bound(); }, 10s));
    // The double notes granted bindings only, so the refused attempt adds none.
    EXPECT_EQ(portal.bindings().size(), 1u);
}
