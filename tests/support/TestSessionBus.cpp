#include "TestSessionBus.h"

#include <cstdlib>
#include <stdexcept>

TestSessionBus::TestSessionBus(const std::map<std::string, std::string>& environment)
{
    m_daemon = std::make_unique<TestProcess>(
        std::vector<std::string> { "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1" },
        environment);
    if (!m_daemon->waitForOutput("\n", std::chrono::seconds(10)))
        throw std::runtime_error("the test's dbus-daemon did not start: " + m_daemon->output());
    // The daemon's own warnings (an fd limit it may not raise) can come first; the address is the
    // line that names a transport.
    std::string output = m_daemon->output();
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind("unix:", 0) == 0) {
            m_address = line;
            return;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    throw std::runtime_error("the test's dbus-daemon printed no address: " + output);
}

const std::string& testProcessBusAddress()
{
    // Never destroyed: the toolkit's own connection may outlive every test.
    static TestSessionBus* bus = new TestSessionBus(std::map<std::string, std::string> {});
    static const std::string address = [] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        return bus->address();
    }();
    return address;
}
