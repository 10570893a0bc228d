#pragma once

#include "TestProcess.h"

#include <map>
#include <memory>
#include <string>

// A private session bus for one test. The daemon reads its service files from the XDG folders of
// the environment it is given, so services a test installs in its temporary home are activatable.
class TestSessionBus {
public:
    explicit TestSessionBus(const std::map<std::string, std::string>& environment);

    const std::string& address() const { return m_address; }

private:
    std::unique_ptr<TestProcess> m_daemon;
    std::string m_address;
};

// The private session bus of this test process: the first use points DBUS_SESSION_BUS_ADDRESS at
// it. The integration tests' main reaches it before the toolkit starts, since GLib keeps the first
// session bus a process reaches and the Wayland toolkit reaches one at its start; so each test
// process (ctest runs one test per process) has a bus no other test's doubles can take names on.
const std::string& testProcessBusAddress();
