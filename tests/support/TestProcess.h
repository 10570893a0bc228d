#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A child process for end-to-end tests: the real binaries, started with the test's environment on
// top of the runner's, their standard output and error collected in a file. A process still
// running when its owner goes away is killed.
class TestProcess {
public:
    TestProcess(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment = {});
    ~TestProcess();

    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    void signal(int signalNumber);

    // The exit status (128 + the signal for a killed process); none while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // What the process wrote so far, standard output and error together.
    std::string output() const;
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    std::optional<int> m_status;
    std::string m_outputPath;
};
