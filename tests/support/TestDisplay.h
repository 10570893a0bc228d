#pragma once

#include "TestProcess.h"

#include <memory>
#include <string>

// A private X display for one test, for tests that click: on a shared display another test's
// window could lie under the pointer.
class TestDisplay {
public:
    TestDisplay();

    // ":N", for DISPLAY.
    const std::string& name() const { return m_name; }

private:
    std::unique_ptr<TestProcess> m_server;
    std::string m_name;
};
