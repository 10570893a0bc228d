#include "logic/passwords/KVServiceManager.h"

#include "TarvoHelper/TarvoHelperTestService.h"
#include "TestLogCapture.h"
#include "TestWait.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/passwords/KVServiceFile.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"
#include "shared/TarvoInterfaceProtocol.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using Record = TarvoHelperTestService::Record;
// An upper bound, not a delay: a wait ends as soon as its condition holds, so the full time passes
// only when a test is about to fail.
constexpr std::chrono::seconds replyTimeout { 20 };

// What the client writes to its log domain while the test runs.
struct LogCapture : TestLogCapture {
    LogCapture()
        : TestLogCapture("Sitewrap-passwords")
    {
    }
};

// Sends one request and runs the main loop until its callback has run, which must be on this
// thread; the reply as the callback received it.
template<class Value, class Request>
Value awaitReply(Request request)
{
    // Value can itself be an optional, as for a password. The outer optional tells whether a reply
    // came, so a reply of "no password" is not mistaken for silence.
    std::optional<Value> received;
    bool onCallingThread = false;
    auto thread = std::this_thread::get_id();
    request([&](Value value) {
        onCallingThread = std::this_thread::get_id() == thread;
        received = std::move(value);
    });
    EXPECT_TRUE(testWaitUntilIterating([&] { return received.has_value(); }, replyTimeout)) << "no reply";
    EXPECT_TRUE(onCallingThread);
    return received.value_or(Value {});
}

// Brings the credentials into the form the test service reports, sorted so that comparisons do not
// depend on the order in which the helper lists them.
std::vector<Record> sorted(const std::vector<KVCredentials>& credentials)
{
    std::vector<Record> records;
    for (const auto& credential : credentials)
        records.emplace_back(credential.username(), credential.password(), credential.url());
    std::sort(records.begin(), records.end());
    return records;
}

// The folder comes from `home` but the file from KVServiceFile::path(), so both must point into
// the same home when this is called. A failed ASSERT leaves only this function; the caller goes
// on.
void writeServiceFile(const TestTemporaryHome& home, const std::string& contents)
{
    ASSERT_TRUE(KVFileManager::createFolder(home.dataHome() + "/dbus-1/services"));
    ASSERT_TRUE(KVAtomicFile::write(KVServiceFile::path(), contents, 0644));
}

// Counts calls of the protocol the bus delivers, as a monitor sees them: once one is counted, it
// has been handed to the service's connection.
class ProtocolMonitor {
public:
    // A separate connection is needed, because one that has become a monitor may no longer send
    // messages.
    explicit ProtocolMonitor(const TarvoHelperTestService& service)
        : m_connection(service.newConnection())
    {
        m_connection->add_filter([this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::RefPtr<Gio::DBus::Message>& message, bool incoming) {
            // A monitor must not answer what it watches, so the copies stop here; everything else,
            // such as the reply to BecomeMonitor, goes on as usual.
            if (incoming && message->get_message_type() == Gio::DBus::MESSAGE_TYPE_METHOD_CALL) {
                if (message->get_interface() == TarvoHelperProtocol::interfaceName)
                    ++m_calls;
                return Glib::RefPtr<Gio::DBus::Message>();
            }
            return message;
        });
        std::string rule = std::string("type='method_call',interface='") + TarvoHelperProtocol::interfaceName + "'";
        // The filter is already in place, and this call waits until the bus has accepted the
        // monitor, so a request sent after the constructor returns is counted.
        m_connection->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                Glib::VariantContainerBase::create_tuple({
                                    Glib::Variant<std::vector<Glib::ustring>>::create({ rule }),
                                    Glib::Variant<guint32>::create(0),
                                }),
                                "org.freedesktop.DBus");
    }

    int calls() const { return m_calls; }

private:
    Glib::RefPtr<Gio::DBus::Connection> m_connection;
    // Raised on the GDBus worker thread, where filters run, and read on the test's thread, hence
    // atomic.
    std::atomic<int> m_calls { 0 };
};

} // namespace

TEST(KVServiceManager, ForwardsEachRequestAndHandsTheReplyUnchangedOnTheCallingThread)
{
    TarvoHelperTestService service;
    KVServiceManager manager(service.address());

    EXPECT_TRUE(awaitReply<bool>([&](auto reply) { manager.saveCredentialsUsernameForURLWithReply("first", "alice", "https://example.com:8443/login", reply); }));
    EXPECT_TRUE(awaitReply<bool>([&](auto reply) { manager.saveCredentialsUsernameForURLWithReply("s\xC3\xA9same", "bob", "https://shop.example.com/", reply); }));
    // The update finds alice's record though the path is now /account instead of /login, and it
    // replaces the URL along with the password, as the list for the site shows.
    EXPECT_TRUE(awaitReply<bool>([&](auto reply) { manager.updateCredentialsForUsernameSavedForWithReply("second", "alice", "https://example.com:8443/account", reply); }));

    EXPECT_EQ(awaitReply<std::optional<std::string>>([&](auto reply) { manager.passwordForSavedForWithReply("alice", "https://example.com:8443/", reply); }),
              "second");
    // An unknown user name still gets a reply, one without a password, unlike a failed request,
    // which would leave the callback uncalled.
    EXPECT_EQ(awaitReply<std::optional<std::string>>([&](auto reply) { manager.passwordForSavedForWithReply("mallory", "https://example.com:8443/", reply); }),
              std::nullopt);

    auto site = awaitReply<std::vector<KVCredentials>>([&](auto reply) { manager.credentialsSavedForWithReply("https://example.com/", reply); });
    EXPECT_EQ(sorted(site), (std::vector<Record> {
                                { "alice", "second", "https://example.com:8443/account" },
                                { "bob", "s\xC3\xA9same", "https://shop.example.com/" },
                            }));
    auto all = awaitReply<std::vector<KVCredentials>>([&](auto reply) { manager.allSavedCredentialsWithReply(reply); });
    EXPECT_EQ(sorted(all), service.all());

    EXPECT_TRUE(awaitReply<bool>([&](auto reply) { manager.deleteCredentialsForURLWithReply("nobody", "https://example.com/", reply); }));
    EXPECT_TRUE(awaitReply<bool>([&](auto reply) { manager.deleteCredentialsForURLWithReply("bob", "https://shop.example.com/", reply); }));
    // A URL without a host is refused in the reply itself, as false for a save and as an empty
    // list for a lookup. These are normal answers, so the callbacks do run.
    EXPECT_FALSE(awaitReply<bool>([&](auto reply) { manager.saveCredentialsUsernameForURLWithReply("x", "alice", "no site", reply); }));
    EXPECT_TRUE(awaitReply<std::vector<KVCredentials>>([&](auto reply) { manager.credentialsSavedForWithReply("https:///nohost", reply); }).empty());
    // One record is left: deleting "nobody" reported success but took nothing away, and the
    // refused save added nothing.
    EXPECT_EQ(service.all(), (std::vector<Record> { { "alice", "second", "https://example.com:8443/account" } }));
}

TEST(KVServiceManager, LeavesEveryCallbackUncalledAndLogsWhenTheServiceCannotBeStarted)
{
    // In the first row the bus has no file for the name; in the second it has one, but the program
    // cannot be started. The client must treat both alike.
    const struct {
        const char* name;
        TarvoHelperTestService::Preparation prepare;
    } rows[] = {
        { "no service file", [](const TestTemporaryHome&) {} },
        { "service file naming a missing binary",
          [](const TestTemporaryHome& home) {
              writeServiceFile(home, "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=" + home.path() + "/Gone.app/Contents/bin/TarvoHelper\n");
          } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TarvoHelperTestService service(row.prepare);
        // Set up before the manager, so that the log lines of its requests are caught from the
        // start.
        LogCapture log;
        KVServiceManager manager(service.address());
        int called = 0;
        manager.credentialsSavedForWithReply("https://example.com/", [&](auto) { ++called; });
        manager.passwordForSavedForWithReply("alice", "https://example.com/", [&](auto) { ++called; });
        manager.updateCredentialsForUsernameSavedForWithReply("pw", "alice", "https://example.com/", [&](auto) { ++called; });
        manager.saveCredentialsUsernameForURLWithReply("pw", "alice", "https://example.com/", [&](auto) { ++called; });
        manager.allSavedCredentialsWithReply([&](auto) { ++called; });
        manager.deleteCredentialsForURLWithReply("alice", "https://example.com/", [&](auto) { ++called; });

        // Each request ends with its failure and its log line; after six, none can still answer.
        EXPECT_TRUE(testWaitUntilIterating([&] { return log.count(KVServiceManager::invalidatedMessage) == 6; }, replyTimeout))
            << log.count(KVServiceManager::invalidatedMessage) << " log lines";
        EXPECT_EQ(called, 0);
        EXPECT_FALSE(service.helperRunning());
    }
}

// The runtime rewrites the activation file at start when the bundle that held the helper moved.
TEST(KVServiceManager, ReachesTheHelperOnceTheServiceFileIsRewrittenForAMovedBundle)
{
    TarvoHelperTestService service([](const TestTemporaryHome& home) {
        writeServiceFile(home, "[D-BUS Service]\nName=com.Drevik.tarvohelper\nExec=" + home.path() + "/Old Site.app/Contents/bin/TarvoHelper\n");
    });
    std::string moved = service.home.path() + "/New Site.app/Contents/bin/TarvoHelper";
    ASSERT_TRUE(KVFileManager::createFolder(std::filesystem::path(moved).parent_path().string()));
    // The bus really starts this copy, so it has to be the built helper and not a stub.
    std::filesystem::copy_file(TarvoHelperTestService::builtHelper(), moved);

    LogCapture log;
    KVServiceManager manager(service.address());
    bool answeredBeforeRewrite = false;
    manager.allSavedCredentialsWithReply([&](auto) { answeredBeforeRewrite = true; });
    // The first request must have failed before the file is rewritten, or it might reach the moved
    // helper and be answered after all.
    ASSERT_TRUE(testWaitUntilIterating([&] { return log.count(KVServiceManager::invalidatedMessage) == 1; }, replyTimeout));
    EXPECT_FALSE(answeredBeforeRewrite);

    ASSERT_TRUE(KVServiceManager::ensureServiceFile(moved));
    // A busy machine can stretch the bus's own notice of the new file past the next request.
    ASSERT_NO_THROW(service.reloadServiceFiles());
    EXPECT_TRUE(awaitReply<bool>([&](auto reply) { manager.saveCredentialsUsernameForURLWithReply("pw", "alice", "https://example.com/", reply); }));
    auto pid = service.helperPid();
    ASSERT_TRUE(pid);
    // The /proc link names the program a process really runs, so this tells the moved copy from
    // the built helper it was copied from.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe"), moved);
}

TEST(KVServiceManager, LogsAnInterruptedRequestAndStartsTheServiceAgainWithTheNext)
{
    TarvoHelperTestService service;
    KVServiceManager manager(service.address());
    // Makes the bus start the helper, so there is a process to stop, and stores the password the
    // last request asks for.
    EXPECT_TRUE(awaitReply<bool>([&](auto reply) { manager.saveCredentialsUsernameForURLWithReply("pw", "alice", "https://example.com/", reply); }));
    auto pid = service.helperPid();
    ASSERT_TRUE(pid);

    // Frozen, the helper cannot answer; once the bus has handed it the request, it dies with the
    // request unanswered.
    ProtocolMonitor monitor(service);
    LogCapture log;
    ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
    bool interruptedCalled = false;
    manager.passwordForSavedForWithReply("alice", "https://example.com/", [&](auto) { interruptedCalled = true; });
    // The monitor was added after the save, so a count of 1 is the request sent to the frozen
    // helper. Without this wait the helper might die before the request reached it, and the bus
    // could start a new one that answers.
    ASSERT_TRUE(testWaitUntilIterating([&] { return monitor.calls() == 1; }, replyTimeout));
    // SIGKILL takes effect on a stopped process, while SIGTERM would stay pending until it is
    // resumed.
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);

    // The bus fails the open call once the helper's connection is gone. That is logged as an
    // interruption, not with the message for a service that cannot be started.
    ASSERT_TRUE(testWaitUntilIterating([&] { return log.count(KVServiceManager::interruptedMessage) == 1; }, replyTimeout));
    EXPECT_FALSE(interruptedCalled);

    // The password comes from a new process, so the record must have been stored outside the
    // memory of the one that was killed.
    EXPECT_EQ(awaitReply<std::optional<std::string>>([&](auto reply) { manager.passwordForSavedForWithReply("alice", "https://example.com/", reply); }),
              "pw");
    EXPECT_NE(service.helperPid(), pid);
}

// A stand-in service that answers with types the protocol does not declare.
TEST(KVServiceManager, RefusesRepliesOfUndeclaredTypesAndLeavesTheCallbackUncalled)
{
    TarvoHelperTestService service([](const TestTemporaryHome&) {});
    auto fake = service.newConnection();
    auto introspection = Gio::DBus::NodeInfo::create_for_xml(R"xml(<node>
  <interface name="com.Drevik.TarvoHelperProtocol">
    <method name="CredentialsSavedFor"><arg type="s" direction="in"/><arg type="a(ss)" direction="out"/></method>
    <method name="PasswordFor"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <method name="SaveCredentials"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
  </interface>
</node>)xml");
    Gio::DBus::InterfaceVTable vtable([](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&, const Glib::ustring&,
                                         const Glib::ustring& method, const Glib::VariantContainerBase&, const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
        if (method == TarvoHelperProtocol::credentialsSavedFor) {
            std::vector<std::tuple<Glib::ustring, Glib::ustring>> rows { { "alice", "pw" } };
            invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<decltype(rows)>::create(rows)));
        } else {
            invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create("unexpected")));
        }
    });
    // Registered before the name is requested, so a call to that name cannot arrive before there
    // is an object to take it.
    guint registration = fake->register_object(TarvoHelperProtocol::objectPath, introspection->lookup_interface(TarvoHelperProtocol::interfaceName), vtable);
    fake->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    Glib::VariantContainerBase::create_tuple({ Glib::Variant<Glib::ustring>::create(TarvoHelperProtocol::busName), Glib::Variant<guint32>::create(4) }),
                    "org.freedesktop.DBus");

    LogCapture log;
    KVServiceManager manager(service.address());
    int called = 0;
    manager.credentialsSavedForWithReply("https://example.com/", [&](auto) { ++called; });
    manager.passwordForSavedForWithReply("alice", "https://example.com/", [&](auto) { ++called; });
    manager.saveCredentialsUsernameForURLWithReply("pw", "alice", "https://example.com/", [&](auto) { ++called; });

    // Each of the three requests ends in one error line, so once three are counted no callback is
    // still to come.
    EXPECT_TRUE(testWaitUntilIterating([&] { return log.count("error: ") == 3; }, replyTimeout)) << log.size() << " log lines";
    EXPECT_EQ(called, 0);
    // The vtable is a local that GDBus refers to while the object is registered, so the
    // registration has to end before the test returns.
    fake->unregister_object(registration);
}

TEST(KVServiceManager, ExportsTheInterfaceTheServiceKnowsAsItsPeer)
{
    TarvoHelperTestService service([](const TestTemporaryHome&) {});
    LogCapture log;
    KVServiceManager manager(service.address());

    // The manager's connection is the one unique name on the bus that is not the test's own.
    Glib::Variant<std::vector<Glib::ustring>> names;
    service.busCall("ListNames", TarvoHelperTestService::strings({})).get_child(names, 0);
    std::vector<Glib::ustring> others;
    for (const auto& name : names.get()) {
        // Unique names begin with a colon, which leaves out well-known names such as the bus's
        // own.
        if (name[0] == ':' && name != service.connection->get_unique_name())
            others.push_back(name);
    }
    // The calls below go to the first element, so the test must stop when there is none; with a
    // second name it would be unclear which one is the manager.
    ASSERT_EQ(others.size(), 1u);

    // The manager answers on this thread's main loop, so the calls go out asynchronously.
    auto callManager = [&](const std::vector<std::string>& arguments) {
        // Turns a call into one text, either the type of the reply or the name of the error, so
        // that both outcomes can be compared the same way.
        std::optional<std::string> outcome;
        service.connection->call(
            TarvoHelperProtocol::objectPath, TarvoInterfaceProtocol::interfaceName, TarvoInterfaceProtocol::notificationAction,
            TarvoHelperTestService::strings(arguments),
            [&](Glib::RefPtr<Gio::AsyncResult>& result) {
                try {
                    outcome = "reply " + service.connection->call_finish(result).get_type_string();
                } catch (const Glib::Error& error) {
                    // The remote name is a newly allocated string that has to be freed, or null
                    // when the error carries none; then the error's own message is used.
                    KVGChars name(g_dbus_error_get_remote_error(error.gobj()));
                    outcome = std::string("error ") + (name ? name.get() : error.what().c_str());
                }
            },
            others.front());
        EXPECT_TRUE(testWaitUntilIterating([&] { return outcome.has_value(); }, replyTimeout));
        return outcome.value_or("nothing");
    };
    EXPECT_EQ(callManager({ "open", "notification-1" }), "reply ()");
    // One string where two are expected must still be answered, with the standard D-Bus error.
    EXPECT_EQ(callManager({ "open" }), "error org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(log.size(), 0u);
}
