#pragma once

#include "TestProcess.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A private X display for one test, for tests that click: on a shared display another test's
// window could lie under the pointer.
class TestDisplay {
public:
    TestDisplay();

    // ":N", for DISPLAY.
    const std::string& name() const { return m_name; }

    // Runs xdotool with `arguments` on this display: what it printed when it succeeded, none when
    // it failed or did not finish in time.
    std::optional<std::string> xdotool(std::vector<std::string> arguments) const;

    // The mapped windows whose name matches the regular expression `pattern`, oldest first
    // (X hands one client rising window ids).
    std::vector<unsigned long> visibleWindowsNamed(const std::string& pattern) const;

private:
    struct Result {
        std::optional<int> status;
        std::string output;
    };
    Result run(std::vector<std::string> arguments) const;

    std::unique_ptr<TestProcess> m_server;
    std::string m_name;
};
