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
