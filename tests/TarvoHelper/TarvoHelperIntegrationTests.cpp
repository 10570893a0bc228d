/*
 * Runs the built helper on a private session bus and follows it from its activation, through
 * saving, finding and removing credentials, to its exit when idle. Every test builds its own
 * temporary home and bus, so no store is shared between tests. Requests go out as D-Bus calls, and
 * results are checked in the replies and, in several tests, in the JSON file on disk, which is
 * deciphered with keys derived in the test process. Restarts need no explicit launch: once the old
 * process has lost its bus name, the next request activates a new one.
 */
#include "TarvoHelperTestService.h"

#include "TarvoHelper/EncryptionKeys.h"
#include "TarvoHelper/TarvoCipherSettings.h"
#include "TarvoHelper/TarvoHelperString.h"
#include "TestProcess.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Record = TarvoHelperTestService::Record;

// GLib returns an allocated string that the caller must free, and null when the error carries no
// D-Bus name. Null becomes an empty string, which matches no error name a test expects.
std::string remoteErrorName(const Glib::Error& error)
{
    KVGChars name(g_dbus_error_get_remote_error(error.gobj()));
    return name ? name.get() : "";
}

// A file that cannot be read counts as an empty object, and so does a missing table, so checks on
// the size or on a key fail normally instead of throwing. Text that is not JSON still throws.
nlohmann::json storedTable(const TarvoHelperTestService& service)
{
    return nlohmann::json::parse(KVAtomicFile::read(service.storePath()).value_or("{}")).value("savedCredModels", nlohmann::json::object());
}

// The keys the helper builds for this user on this machine under the given settings.
EncryptionKeys helperKeys(const TarvoCipherSettings& settings = TarvoCipherSettings())
{
    // Name and machine are read in the test process. They match the helper's because the bus was
    // started by this same user and starts the helper in turn. The fallback comes from the same
    // settings as the texts, so one settings object decides the whole key.
    return EncryptionKeys::forUser(EncryptionKeys::currentLoginName(),
                                   EncryptionKeys::hardwareIdentifier(settings.hardwareIdentifierFallback()), settings);
}

// Gone, or a zombie its parent has not reaped yet.
bool processEnded(pid_t pid)
{
    auto stat = KVAtomicFile::read("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    // The process name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the search runs from the end. In "42 (a) b) Z 1" the last one is followed by " Z", the
    // state of a zombie.
    auto afterName = stat->rfind(')');
    return afterName != std::string::npos && stat->compare(afterName, 3, ") Z") == 0;
}

} // namespace

TEST(TarvoHelper, IsStartedByTheBusOnTheFirstRequest)
{
    TarvoHelperTestService service;
    // This asks the bus who owns the name, which does not activate the service, so the check
    // cannot start the helper it expects to be absent.
    ASSERT_FALSE(service.helperRunning());

    EXPECT_TRUE(service.all().empty());

    ASSERT_TRUE(service.helperRunning());
    auto pid = service.helperPid();
    ASSERT_TRUE(pid);
    // The kernel's link names the resolved path, so the expected path is made canonical too; a
    // symlink in the build folder would otherwise make equal files look different.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe"),
              std::filesystem::canonical(TarvoHelperTestService::builtHelper()));
}

TEST(TarvoHelper, KeepsOneRecordPerUserSiteSchemeAndExplicitPort)
{
    TarvoHelperTestService service;
    // These three share user, host and scheme and name no port, so they fall under one key
    // although their paths differ. The later write replaces password and URL alike: six accepted
    // writes leave four records.
    EXPECT_TRUE(service.save("first", "alice", "https://example.com/login"));
    EXPECT_TRUE(service.save("second", "alice", "https://example.com/account"));
    EXPECT_TRUE(service.update("third", "alice", "https://example.com/profile"));
    EXPECT_TRUE(service.save("plain-http", "alice", "http://example.com/login"));
    EXPECT_TRUE(service.save("on-8443", "alice", "https://example.com:8443/login"));
    EXPECT_TRUE(service.save("shop", "bob", "https://shop.example.com/cart"));

    // The replies are sorted by user, then password, then URL before they get here. That is why
    // "on-8443" precedes "plain-http" and "third", whatever order the store has.
    EXPECT_EQ(service.all(), (std::vector<Record> {
                                 { "alice", "on-8443", "https://example.com:8443/login" },
                                 { "alice", "plain-http", "http://example.com/login" },
                                 { "alice", "third", "https://example.com/profile" },
                                 { "bob", "shop", "https://shop.example.com/cart" },
                             }));
    auto table = storedTable(service);
    // The port is part of the key only when the URL spells it out, so 8443 adds a part between
    // scheme and user while the plain https address has none.
    EXPECT_TRUE(table.contains("example.com_https_8443_alice"));
    EXPECT_TRUE(table.contains("example.com_https_alice"));
    EXPECT_TRUE(table.contains("example.com_http_alice"));

    // A lookup for the site also finds its subdomains and its explicit ports, under the same scheme.
    EXPECT_EQ(service.savedFor("https://example.com/anything"), (std::vector<Record> {
                                                                    { "alice", "on-8443", "https://example.com:8443/login" },
                                                                    { "alice", "third", "https://example.com/profile" },
                                                                    { "bob", "shop", "https://shop.example.com/cart" },
                                                                }));
    EXPECT_EQ(service.savedFor("http://example.com/"), (std::vector<Record> { { "alice", "plain-http", "http://example.com/login" } }));

    // Unlike the site lookup above, a password lookup is exact about the port: the same user and
    // host give "on-8443" with the port and "third" without it.
    EXPECT_EQ(service.passwordFor("alice", "https://example.com:8443/other"), "on-8443");
    EXPECT_EQ(service.passwordFor("alice", "https://example.com/"), "third");
    EXPECT_EQ(service.passwordFor("mallory", "https://example.com/"), std::nullopt);

    // Removing a record that does not exist still answers true. False is kept for URLs that name
    // no site and for stores that cannot be written.
    EXPECT_TRUE(service.remove("mallory", "https://example.com/"));
    EXPECT_TRUE(service.remove("alice", "https://example.com/somewhere"));
    EXPECT_EQ(service.passwordFor("alice", "https://example.com/"), std::nullopt);
    // One of the four is gone. The same user's records under http and port 8443 have other keys
    // and stay.
    EXPECT_EQ(service.all().size(), 3u);
}

TEST(TarvoHelper, StoresOnlyEncipheredPasswordsInAPrivateFile)
{
    TarvoHelperTestService service;
    // One plain ASCII password, one with multi-byte UTF-8 characters, and one of 100 equal bytes,
    // which is longer than a single 16-byte block and no multiple of it.
    const std::vector<std::pair<std::string, std::string>> saved = {
        { "alice", "PlainTextPassword-One" },
        { "bob", "s\xC3\xA9same \xE2\x9C\x93 ouvre-toi" },
        { "carol", std::string(100, 'Q') },
    };
    for (const auto& [user, password] : saved)
        ASSERT_TRUE(service.save(password, user, "https://example.com/"));

    std::string bytes = KVAtomicFile::read(service.storePath()).value_or("");
    auto table = storedTable(service);
    auto keys = helperKeys();
    for (const auto& [user, password] : saved) {
        SCOPED_TRACE(user);
        // The whole file is searched, not just the password member, so a plain copy anywhere else
        // in the store would show up too.
        EXPECT_EQ(bytes.find(password), std::string::npos);
        std::string stored = table.at("example.com_https_" + user).at("password");
        // Two hex digits stand for one byte, so a multiple of 32 digits means whole blocks of 16
        // bytes. Only lowercase digits are accepted by the next check.
        EXPECT_EQ(stored.size() % 32, 0u);
        EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The helper enciphers under the keys this user and machine give, nothing else.
        EXPECT_EQ(TarvoHelperString::decrypt(stored, keys), password);
    }
    struct stat status {};
    ASSERT_EQ(::stat(service.storePath().c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits: read and write for the owner
    // alone here, and 0700 for the folder, whose owner also needs the execute bit to enter it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(service.storePath()).parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(TarvoHelper, AnswersBadInputWithoutHarmToWhatIsStored)
{
    TarvoHelperTestService service;
    ASSERT_TRUE(service.save("keep-me", "alice", "https://example.com/"));
    // The pid is noted because the bus would hide a crash: the next request would simply start
    // another helper. Finding the same pid at the end shows that one process survived all the
    // input.
    auto pid = service.helperPid();
    std::string before = KVAtomicFile::read(service.storePath()).value_or("");

    const char* siteless[] = { "", "example.com", "/login", "https://", "file:///etc/passwd", "mailto:alice@example.com", "::::" };
    for (const char* url : siteless) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(service.save("x", "alice", url));
        EXPECT_FALSE(service.update("x", "alice", url));
        EXPECT_FALSE(service.remove("alice", url));
        EXPECT_TRUE(service.savedFor(url).empty());
        EXPECT_EQ(service.passwordFor("alice", url), std::nullopt);
    }
    // The comparison covers the whole file, so a refused request may not even rewrite the store
    // with the same records in another layout.
    EXPECT_EQ(KVAtomicFile::read(service.storePath()), before);

    // Empty user names and passwords are ordinary values, and so is a very long password.
    EXPECT_TRUE(service.save("", "", "https://empty.test/"));
    // An empty password is not the same as a missing one: the reply carries a separate found flag,
    // so this yields an empty string where an unknown record yields no value.
    EXPECT_EQ(service.passwordFor("", "https://empty.test/"), "");
    // Seven bytes are replaced by eight, three for the check mark and five for " huge", so the
    // password is 1,048,577 bytes long: it mixes multi-byte text in and does not end on a 16-byte
    // boundary.
    std::string huge(1024 * 1024, 'p');
    huge.replace(0, 7, "\xE2\x9C\x93 huge");
    EXPECT_TRUE(service.save(huge, "big", "https://big.test/"));
    EXPECT_EQ(service.passwordFor("big", "https://big.test/"), huge);

    EXPECT_EQ(service.passwordFor("alice", "https://example.com/"), "keep-me");
    EXPECT_EQ(service.helperPid(), pid);
}

TEST(TarvoHelper, RefusesMessagesOfAnotherSignatureBeforeTheyReachTheVault)
{
    TarvoHelperTestService service;
    ASSERT_TRUE(service.save("keep-me", "alice", "https://example.com/"));
    auto pid = service.helperPid();
    std::string before = KVAtomicFile::read(service.storePath()).value_or("");

    // The rows vary one thing at a time: right count but wrong types, too few arguments, too many,
    // one wrong type among right ones, none where one is due, and one where none is.
    const struct {
        const char* method;
        Glib::VariantContainerBase parameters;
    } rows[] = {
        { TarvoHelperProtocol::saveCredentials, Glib::VariantContainerBase::create_tuple({ Glib::Variant<gint32>::create(1), Glib::Variant<gint32>::create(2), Glib::Variant<gint32>::create(3) }) },
        { TarvoHelperProtocol::saveCredentials, TarvoHelperTestService::strings({ "pw", "alice" }) },
        { TarvoHelperProtocol::updateCredentials, TarvoHelperTestService::strings({ "pw", "alice", "https://example.com/", "extra" }) },
        { TarvoHelperProtocol::deleteCredentials, TarvoHelperTestService::strings({ "alice" }) },
        { TarvoHelperProtocol::passwordFor, Glib::VariantContainerBase::create_tuple({ Glib::Variant<Glib::ustring>::create("alice"), Glib::Variant<bool>::create(true) }) },
        { TarvoHelperProtocol::credentialsSavedFor, TarvoHelperTestService::strings({}) },
        { TarvoHelperProtocol::allSavedCredentials, TarvoHelperTestService::strings({ "unexpected" }) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + row.parameters.get_type_string());
        try {
            service.call(row.method, row.parameters);
            // An error reply makes the call throw, so reaching this line means that the wrong
            // arguments were accepted. The failure is recorded without leaving the loop, and the
            // remaining rows still run.
            ADD_FAILURE() << "the request was answered";
        } catch (const Glib::Error& error) {
            // The exact name matters: a timeout or a helper that died would throw as well, but
            // under another error name.
            EXPECT_EQ(remoteErrorName(error), "org.freedesktop.DBus.Error.InvalidArgs");
        }
    }
    EXPECT_EQ(KVAtomicFile::read(service.storePath()), before);
    EXPECT_EQ(service.passwordFor("alice", "https://example.com/"), "keep-me");
    EXPECT_EQ(service.helperPid(), pid);
}

TEST(TarvoHelper, AKilledHelperIsStartedAgainAndServesTheSameCredentials)
{
    TarvoHelperTestService service;
    ASSERT_TRUE(service.save("one", "alice", "https://example.com/"));
    ASSERT_TRUE(service.save("two", "bob", "https://example.org:8443/"));
    auto expected = service.all();
    auto firstPid = service.helperPid();

    // SIGKILL leaves the process no chance to write anything on its way out, so whatever the next
    // helper serves must have been on disk already when the saves were answered.
    service.killHelper();

    EXPECT_EQ(service.passwordFor("bob", "https://example.org:8443/"), "two");
    EXPECT_EQ(service.all(), expected);
    auto secondPid = service.helperPid();
    // An empty pid would also differ from the first one and let the comparison below pass, so its
    // presence is required first.
    ASSERT_TRUE(secondPid);
    EXPECT_NE(secondPid, firstPid);
}

TEST(TarvoHelper, FourClientsSavingAtOnceLoseNothing)
{
    TarvoHelperTestService service;
    constexpr int clients = 4;
    constexpr int savesEach = 250;
    // The password encodes client and index, such as "pw-2-17", so a record that ended up under
    // another client's key is recognised and not merely counted.
    auto passwordOf = [](int client, int index) { return "pw-" + std::to_string(client) + "-" + std::to_string(index); };

    // Every request is in flight before the first reply is read, so the helper sees the four
    // connections' saves interleaved.
    std::vector<Glib::RefPtr<Gio::DBus::Connection>> connections;
    for (int client = 0; client < clients; ++client)
        connections.push_back(service.newConnection());
    int answered = 0;
    int succeeded = 0;
    for (int index = 0; index < savesEach; ++index) {
        // The clients form the inner loop, so neighbouring requests come from different
        // connections instead of 250 in a row from one.
        for (int client = 0; client < clients; ++client) {
            auto connection = connections[client];
            // The page number is in the path, which plays no part in the key. The records stay
            // apart by host and user: 4 hosts times 250 users make 1000 keys.
            std::string url = "https://client" + std::to_string(client) + ".test/page" + std::to_string(index);
            connection->call(
                TarvoHelperProtocol::objectPath, TarvoHelperProtocol::interfaceName, TarvoHelperProtocol::saveCredentials,
                TarvoHelperTestService::strings({ passwordOf(client, index), "user" + std::to_string(index), url }),
                [&, connection](Glib::RefPtr<Gio::AsyncResult>& result) {
                    // Counted before the reply is examined, so a failed call also brings the wait
                    // below to its end. The counters are captured by reference and must outlive
                    // the replies, while the connection is captured by value to keep it alive
                    // until its call is finished.
                    ++answered;
                    try {
                        Glib::Variant<bool> flag;
                        connection->call_finish(result).get_child(flag, 0);
                        succeeded += flag.get() ? 1 : 0;
                    } catch (const Glib::Error& error) {
                        ADD_FAILURE() << error.what();
                    }
                },
                TarvoHelperProtocol::busName, G_MAXINT);
        }
    }
    // The replies are delivered through the main context, which the sending loop does not run, so
    // the wait has to iterate it. The calls themselves carry G_MAXINT, meaning no timeout, which
    // leaves these three minutes as the limit.
    ASSERT_TRUE(testWaitUntilIterating([&] { return answered == clients * savesEach; }, std::chrono::minutes(3)))
        << answered << " of " << clients * savesEach << " answered";
    EXPECT_EQ(succeeded, clients * savesEach);

    // Run twice, against the helper that took the saves and against a new one. The size is checked
    // first, since 1000 matching passwords alone would not reveal an extra record.
    auto checkEverySave = [&] {
        auto all = service.all();
        ASSERT_EQ(all.size(), size_t(clients * savesEach));
        for (int client = 0; client < clients; ++client) {
            for (int index = 0; index < savesEach; ++index) {
                EXPECT_EQ(service.passwordFor("user" + std::to_string(index), "https://client" + std::to_string(client) + ".test/"),
                          passwordOf(client, index));
            }
        }
    };
    checkEverySave();
    EXPECT_EQ(storedTable(service).size(), size_t(clients * savesEach));
    // And what a fresh helper reads back from the store.
    service.killHelper();
    // The first helper could have answered from memory; this one has nothing but the file.
    checkEverySave();
}

TEST(TarvoHelper, UsesTheCipherSettingsBesideItsStore)
{
    TarvoHelperTestService service;
    std::string folder = std::filesystem::path(service.storePath()).parent_path().string();
    std::string settingsPath = folder + "/cipher.conf";
    // No helper has run in this home yet, so the folder has to be created here before the settings
    // can be placed in it.
    ASSERT_TRUE(KVFileManager::createFolder(folder));
    ASSERT_TRUE(KVAtomicFile::write(settingsPath, "[cipher]\nkeyFixedText=MySecretKeyTxt\nivFixedText=MySecrtIV\nhardwareIdentifierFallback=MyOwnMachine\n"));
    // Ties the path put together above to the one the code resolves for itself. If they differed,
    // the settings would lie unused and the checks below would fail for a misleading reason.
    ASSERT_EQ(TarvoCipherSettings::defaultPath(), settingsPath);

    // This first request starts the helper, so the settings must already be in place.
    ASSERT_TRUE(service.save("configured", "alice", "https://example.com/"));
    std::string stored = storedTable(service).at("example.com_https_alice").at("password");
    // Both directions are needed: the loaded settings must open the password, and the built-in
    // ones must not, or a helper that ignored the file would go unnoticed.
    EXPECT_EQ(TarvoHelperString::decrypt(stored, helperKeys(TarvoCipherSettings::load(settingsPath))), "configured");
    EXPECT_NE(TarvoHelperString::decrypt(stored, helperKeys()), "configured");

    // A helper started under the built-in texts cannot read it; put back, the settings can again.
    service.killHelper();
    // The rename comes after the kill, so no running helper still holds the old settings; the
    // request below starts one that finds no file at the usual path.
    std::filesystem::rename(settingsPath, settingsPath + ".aside");
    // What comes back under wrong keys is left open, be it no value or other text; it just may not
    // be the password. The stored record must survive this, as the last lookup shows.
    EXPECT_NE(service.passwordFor("alice", "https://example.com/"), "configured");
    service.killHelper();
    std::filesystem::rename(settingsPath + ".aside", settingsPath);
    EXPECT_EQ(service.passwordFor("alice", "https://example.com/"), "configured");
}

// The private bus of this test admits every user, as a misconfigured session bus would, so a
// process of another user can reach the helper and must be turned away by the helper itself.
TEST(TarvoHelper, RefusesCallersOfAnotherUser)
{
    // Taking on another user id needs root, so an ordinary run skips this test.
    if (::getuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run a client as another user; TarvoCallerPolicy's tests cover the rule";

    // The home and the bus are set up by hand here because the service fixture starts its own bus,
    // while this test needs its own policy and socket folder. The service file must exist before
    // the daemon starts.
    TestTemporaryHome home;
    std::string servicesFolder = home.dataHome() + "/dbus-1/services";
    ASSERT_TRUE(KVFileManager::createFolder(servicesFolder));
    ASSERT_TRUE(KVServiceFile::ensureServiceFile(TarvoHelperTestService::builtHelper()));
    // The other user reaches the socket through the home, which lets it pass but not look.
    std::string socketFolder = home.path() + "/bus";
    ASSERT_TRUE(KVFileManager::createFolder(socketFolder));
    // On a folder, the execute bit without the read bit lets others pass through to a known name
    // but not list what is there. Both the home and the socket folder lie on the way to the
    // socket.
    std::filesystem::permissions(home.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(socketFolder, std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    std::string config = home.path() + "/bus.conf";
    ASSERT_TRUE(KVAtomicFile::write(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + socketFolder + R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" + servicesFolder + R"(</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)"));
    // Without forking, the daemon stays a child that the test can follow, and it prints the
    // address of the socket it chose to its standard output.
    TestProcess daemon({ "/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1" }, home.environment());
    ASSERT_TRUE(daemon.waitForOutput("unix:", std::chrono::seconds(10))) << daemon.output();
    // The address may arrive in pieces. Waiting for the end of the line as well keeps a
    // half-printed one from being used.
    ASSERT_TRUE(daemon.waitForOutput("\n", std::chrono::seconds(10)));
    std::string output = daemon.output();
    // Anything printed before the address is dropped, then everything from the line break on:
    // "unix:path=/x,guid=1" followed by a newline gives just the part before it.
    std::string address = output.substr(output.find("unix:"));
    address = address.substr(0, address.find('\n'));

    // Runs one dbus-send as user and group 65534, with root's extra groups dropped, and returns
    // its exit status and output. Its reply timeout of 20 seconds is shorter than the 30 allowed
    // for its exit, so an unanswered client ends by itself. A client that does not exit is
    // reported here and yields -1.
    auto asNobody = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                             "/usr/bin/dbus-send", "--bus=" + address, "--print-reply", "--reply-timeout=20000",
                                             std::string("--dest=") + TarvoHelperProtocol::busName, TarvoHelperProtocol::objectPath };
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto client = std::make_unique<TestProcess>(command);
        auto status = client->waitForExit(std::chrono::seconds(30));
        EXPECT_TRUE(status) << "the client of another user got no answer";
        return std::make_pair(status.value_or(-1), client->output());
    };
    std::string method = std::string(TarvoHelperProtocol::interfaceName) + ".";
    // This also activates the helper, which the session bus runs under the daemon's own user, not
    // the caller's, so the two ids differ.
    auto [saveStatus, saveOutput] = asNobody({ method + TarvoHelperProtocol::saveCredentials, "string:stolen", "string:mallory", "string:https://example.com/" });
    EXPECT_NE(saveStatus, 0);
    // A non-zero status alone could also mean a wrong address or a helper that failed to start;
    // the error name shows that the request was refused.
    EXPECT_NE(saveOutput.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << saveOutput;

    // The helper itself answers its own user on the same bus, and nothing was saved for the other.
    auto own = Gio::DBus::Connection::create_for_address_sync(
        address, Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    Glib::Variant<bool> saved;
    own->call_sync(TarvoHelperProtocol::objectPath, TarvoHelperProtocol::interfaceName, TarvoHelperProtocol::saveCredentials,
                   TarvoHelperTestService::strings({ "mine", "alice", "https://example.com/" }), TarvoHelperProtocol::busName)
        .get_child(saved, 0);
    EXPECT_TRUE(saved.get());
    auto all = TarvoHelperTestService::records(own->call_sync(TarvoHelperProtocol::objectPath, TarvoHelperProtocol::interfaceName,
                                                              TarvoHelperProtocol::allSavedCredentials, TarvoHelperTestService::strings({}),
                                                              TarvoHelperProtocol::busName));
    // The single record is the owner's, so the refused save left nothing behind.
    EXPECT_EQ(all, (std::vector<Record> { { "alice", "mine", "https://example.com/" } }));

    auto [listStatus, listOutput] = asNobody({ method + TarvoHelperProtocol::allSavedCredentials });
    EXPECT_NE(listStatus, 0);
    EXPECT_NE(listOutput.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << listOutput;
    // Checked after a record exists, so that the refusal is shown to hold back real data and not
    // an empty list.
    EXPECT_EQ(listOutput.find("mine"), std::string::npos);
}

// Takes a minute by its nature: the helper leaves only after sixty seconds without a request.
TEST(TarvoHelper, LeavesAfterAMinuteWithoutRequestsAndTheNextRequestStartsItAgain)
{
    TarvoHelperTestService service;
    ASSERT_TRUE(service.save("idle", "alice", "https://example.com/"));
    auto firstPid = service.helperPid();
    // Taken after the save was answered. The pid query in between goes to the bus itself and is no
    // request to the helper.
    auto lastAnswer = std::chrono::steady_clock::now();

    // The polling also asks the bus alone. A call to the helper here would restart its minute each
    // time, and it would not leave.
    ASSERT_TRUE(testWaitUntil([&] { return !service.helperRunning(); }, std::chrono::seconds(120)))
        << "the helper is still running two minutes after its last request";
    auto idle = std::chrono::steady_clock::now() - lastAnswer;
    // One second of slack, because the clock here starts a little after the helper handled its
    // last request, so the measured time can fall just short of sixty.
    EXPECT_GE(idle, std::chrono::seconds(59)) << "the helper left before a minute without requests";
    ASSERT_TRUE(firstPid);
    // Losing the bus name and ending the process are two events, so the end is awaited separately;
    // a zombie counts as ended.
    EXPECT_TRUE(testWaitUntil([&] { return processEnded(*firstPid); }, std::chrono::seconds(10))) << "the helper gave up its name but kept running";

    EXPECT_EQ(service.passwordFor("alice", "https://example.com/"), "idle");
    EXPECT_NE(service.helperPid(), firstPid);
}
