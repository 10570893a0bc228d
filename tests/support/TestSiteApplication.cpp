/*
 * Makes a site bundle by running the creation tool and starts the program inside it. The
 * constructor runs the tool, reads the new bundle's id, which names the settings folder, and
 * stores a default before any launch. The object keeps only a reference to the home, which
 * therefore has to outlive it.
 */
#include "TestSiteApplication.h"

#include "engine/browsing/AdsContentBlockRefresh.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVUserDefaults.h"

#include <stdexcept>

std::pair<int, std::string> TestSiteApplication::runCreationTool(const TestTemporaryHome& home,
                                                                const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { SITEWRAP_TEST_BIN_DIR "/sitewrap-create" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    TestProcess tool(command, home.environment());
    auto status = tool.waitForExit(std::chrono::seconds(60));
    // A status of -1 stands for a tool that did not end within 60 seconds; it is killed when
    // `tool` goes out of scope.
    return { status.value_or(-1), tool.output() };
}

TestSiteApplication::TestSiteApplication(const TestTemporaryHome& home, const std::string& name, const std::string& url,
                                         const std::vector<std::string>& extraArguments)
    : m_home(home)
{
    std::vector<std::string> arguments { "--name", name, "--url", url, "--dest", home.path() + "/Applications" };
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    auto [status, output] = runCreationTool(home, arguments);
    if (status != 0)
        throw std::runtime_error("sitewrap-create failed (" + std::to_string(status) + "): " + output);
    // The path is put together here, not taken from the tool's output, so it relies on the tool
    // naming the bundle after `name`: "Demo" is expected at Applications/Demo.app in the home.
    m_bundlePath = home.path() + "/Applications/" + name + ".app";
    auto id = KVBundle(m_bundlePath).uniqueID();
    if (!id)
        throw std::runtime_error("the new bundle carries no id");
    m_uniqueID = *id;
    // Tests reach no host but their own: the ad-block list is asked of a closed local port.
    KVUserDefaults(KVUserDefaults::pathForBundleIdentifier(KVBundle(m_bundlePath).bundleIdentifier()))
        .setObjectForKey(closedLocalUrl, AdsContentBlockRefresh::refreshURLDefaultsKey);
}

std::string TestSiteApplication::settingsFolder() const
{
    return m_home.dataHome() + "/Tarvo/" + m_uniqueID + "/";
}

std::map<std::string, std::string> TestSiteApplication::environment(const TestSessionBus& bus) const
{
    // Holds only what differs from the runner; TestProcess lays it over the inherited environment,
    // which is how the runner's display gets through.
    auto environment = m_home.environment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // The accessibility bus is not part of what these tests look at, and would outlive them.
    environment["NO_AT_BRIDGE"] = "1";
    return environment;
}

std::unique_ptr<TestProcess> TestSiteApplication::launch(const TestSessionBus& bus, const std::vector<std::string>& arguments,
                                                         const TestDisplay* display) const
{
    std::vector<std::string> command { executable() };
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto environment = this->environment(bus);
    // Applied last, so the display's values win over entries of the same name from the home or the
    // bus.
    if (display)
        for (auto& [name, value] : display->clientEnvironment())
            environment[name] = value;
    return std::make_unique<TestProcess>(command, environment);
}
