/*
 * Starts a child with posix_spawn, sends both its output streams into one temporary file and
 * follows its end through a process descriptor. The constructor does all the setup; afterwards
 * running(), signal() and the destructor depend on m_status, which waitForExit() fills once, when
 * it reaps the child. Output is read back by path, so it stays readable after the child has ended,
 * until the destructor unlinks the file.
 */
#include "TestProcess.h"

#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TestProcess::TestProcess(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sitewrap-process-XXXXXX").string();
    int outputFd = ::mkstemp(pattern.data());
    if (outputFd < 0)
        throw std::runtime_error("cannot create an output file");
    m_outputPath = pattern;

    // A map holds one value for a name, so the caller's entries replace inherited ones instead of
    // standing beside them as duplicates.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment)
        merged[name] = value;
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : merged)
        environmentTexts.push_back(name + "=" + value);

    // These arrays point into the strings of `arguments` and `environmentTexts`, which must stay
    // unchanged until posix_spawn has returned.
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both streams are duplicates of one descriptor and share its file offset, so neither
    // overwrites what the other wrote.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    // posix_spawn does not search PATH, so the first argument has to be a path to the binary.
    int result = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputFd);
    if (result != 0)
        throw std::runtime_error("cannot start " + arguments.front());
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
}

TestProcess::~TestProcess()
{
    if (running()) {
        ::kill(m_pid, SIGKILL);
        waitForExit(std::chrono::seconds(10));
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    ::unlink(m_outputPath.c_str());
}

bool TestProcess::running()
{
    return !waitForExit(std::chrono::milliseconds(0));
}

void TestProcess::signal(int signalNumber)
{
    // A reaped pid may be given to another process, so nothing is sent once m_status is set.
    if (!m_status)
        ::kill(m_pid, signalNumber);
}

std::optional<int> TestProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_status)
        return m_status;
    if (m_pidfd >= 0) {
        // A process descriptor becomes readable when its process ends; a timeout of 0 makes this a
        // mere check, which running() relies on.
        pollfd watch { m_pidfd, POLLIN, 0 };
        if (::poll(&watch, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
    }
    auto reap = [this] {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        // A child that returned 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    };
    // Without a process descriptor (old kernels) fall back to asking now and then.
    if (!reap() && !(m_pidfd < 0 && testWaitUntil(reap, timeout)))
        return std::nullopt;
    return m_status;
}

std::string TestProcess::output() const
{
    return KVAtomicFile::read(m_outputPath).value_or("");
}

bool TestProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    return testWaitUntil([&] { return output().find(text) != std::string::npos; }, timeout);
}
