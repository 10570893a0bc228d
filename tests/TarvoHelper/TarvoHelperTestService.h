#pragma once

#include "TestSessionBus.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/passwords/KVServiceFile.h"
#include "shared/TarvoHelperProtocol.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <giomm.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

// A world of its own for one test: a temporary home whose session-bus service folder starts the
// built TarvoHelper (or another binary, or nothing), a private dbus-daemon that reads that folder,
// and a client connection of the test on that bus. Calls are synchronous and raw, so what is
// checked is exactly what crosses the bus.
class TarvoHelperTestService {
public:
    using Record = std::tuple<std::string, std::string, std::string>;
    static constexpr std::chrono::seconds timeout { 20 };

    static std::string builtHelper() { return SITEWRAP_TEST_BIN_DIR "/TarvoHelper"; }

    // What goes into the home before the bus starts; by default the activation file for the
    // built helper.
    using Preparation = std::function<void(const TestTemporaryHome&)>;
    static void installBuiltHelper(const TestTemporaryHome&)
    {
        if (auto ensured = KVServiceFile::ensureServiceFile(builtHelper()); !ensured)
            throw std::runtime_error(ensured.error().description);
    }

    explicit TarvoHelperTestService(const Preparation& prepare = installBuiltHelper)
    {
        Gio::init();
        prepare(home);
        m_bus = std::make_unique<TestSessionBus>(home.environment());
        connection = newConnection();
    }

    TestTemporaryHome home;

private:
    std::unique_ptr<TestSessionBus> m_bus;

public:
    Glib::RefPtr<Gio::DBus::Connection> connection;

    const std::string& address() const { return m_bus->address(); }
    std::string storePath() const { return home.configHome() + "/com.Drevik.tarvohelper/preferences.json"; }

    Glib::RefPtr<Gio::DBus::Connection> newConnection() const
    {
        return Gio::DBus::Connection::create_for_address_sync(
            address(), Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    }

    static Glib::VariantContainerBase strings(const std::vector<std::string>& arguments)
    {
        std::vector<Glib::VariantBase> values;
        for (const auto& argument : arguments)
            values.push_back(Glib::Variant<Glib::ustring>::create(argument));
        if (values.empty())
            return Glib::VariantContainerBase(g_variant_new_tuple(nullptr, 0), false);
        return Glib::VariantContainerBase::create_tuple(values);
    }

    // Throws Glib::Error with whatever the bus or the service answers.
    Glib::VariantContainerBase call(const char* method, const Glib::VariantContainerBase& parameters,
                                    const Glib::RefPtr<Gio::DBus::Connection>& on = {}) const
    {
        return callOn(on ? on : connection, method, parameters);
    }
    // The same on any connection to a bus where the service runs.
    static Glib::VariantContainerBase callOn(const Glib::RefPtr<Gio::DBus::Connection>& on, const char* method,
                                             const Glib::VariantContainerBase& parameters)
    {
        return on->call_sync(TarvoHelperProtocol::objectPath, TarvoHelperProtocol::interfaceName, method, parameters,
                             TarvoHelperProtocol::busName, static_cast<int>(std::chrono::milliseconds(timeout).count()));
    }

    bool flagCall(const char* method, const std::vector<std::string>& arguments) const
    {
        Glib::Variant<bool> flag;
        call(method, strings(arguments)).get_child(flag, 0);
        return flag.get();
    }
    bool save(const std::string& password, const std::string& user, const std::string& url) const
    {
        return flagCall(TarvoHelperProtocol::saveCredentials, { password, user, url });
    }
    bool update(const std::string& password, const std::string& user, const std::string& url) const
    {
        return flagCall(TarvoHelperProtocol::updateCredentials, { password, user, url });
    }
    bool remove(const std::string& user, const std::string& url) const
    {
        return flagCall(TarvoHelperProtocol::deleteCredentials, { user, url });
    }

    static std::vector<Record> records(const Glib::VariantContainerBase& reply)
    {
        Glib::Variant<std::vector<std::tuple<Glib::ustring, Glib::ustring, Glib::ustring>>> array;
        reply.get_child(array, 0);
        std::vector<Record> result;
        for (const auto& [user, password, url] : array.get())
            result.emplace_back(user.raw(), password.raw(), url.raw());
        std::sort(result.begin(), result.end());
        return result;
    }
    std::vector<Record> savedFor(const std::string& url) const
    {
        return records(call(TarvoHelperProtocol::credentialsSavedFor, strings({ url })));
    }
    std::vector<Record> all() const { return records(call(TarvoHelperProtocol::allSavedCredentials, strings({}))); }

    std::optional<std::string> passwordFor(const std::string& user, const std::string& url) const
    {
        auto reply = call(TarvoHelperProtocol::passwordFor, strings({ user, url }));
        Glib::Variant<bool> found;
        Glib::Variant<Glib::ustring> password;
        reply.get_child(found, 0);
        reply.get_child(password, 1);
        if (!found.get()) {
            EXPECT_EQ(password.get(), "") << "a password came with found = false";
            return std::nullopt;
        }
        return password.get().raw();
    }

    Glib::VariantContainerBase busCall(const char* method, const Glib::VariantContainerBase& parameters) const
    {
        return connection->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters, "org.freedesktop.DBus");
    }

    // The bus notices rewritten service files on its own a moment later; this has it read them now.
    void reloadServiceFiles() const { busCall("ReloadConfig", Glib::VariantContainerBase()); }

    bool helperRunning() const
    {
        Glib::Variant<bool> hasOwner;
        busCall("NameHasOwner", strings({ TarvoHelperProtocol::busName })).get_child(hasOwner, 0);
        return hasOwner.get();
    }

    std::optional<pid_t> helperPid() const
    {
        try {
            Glib::Variant<guint32> pid;
            busCall("GetConnectionUnixProcessID", strings({ TarvoHelperProtocol::busName })).get_child(pid, 0);
            return static_cast<pid_t>(pid.get());
        } catch (const Glib::Error&) {
            return std::nullopt;
        }
    }

    // Kills the running helper outright and waits until the bus has noticed.
    void killHelper() const
    {
        auto pid = helperPid();
        ASSERT_TRUE(pid) << "no helper to kill";
        ASSERT_EQ(::kill(*pid, SIGKILL), 0);
        ASSERT_TRUE(testWaitUntil([&] { return !helperRunning(); }, timeout)) << "the bus still lists the killed helper";
    }
};
