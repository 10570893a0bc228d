#include "TestDisplay.h"

#include "TestWait.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace {

// The display number Xvfb reports, among whatever warnings it printed first.
std::string displayNumberIn(const std::string& output)
{
    for (size_t start = 0, end = output.find('\n'); end != std::string::npos; start = end + 1, end = output.find('\n', start)) {
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return line;
    }
    return {};
}

} // namespace

TestDisplay::TestDisplay()
{
    // The server picks a free display number itself and prints it once it accepts clients.
    m_server = std::make_unique<TestProcess>(std::vector<std::string> { "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                                                        "1920x1080x24", "-nolisten", "tcp" });
    if (!testWaitUntil([this] { return !displayNumberIn(m_server->output()).empty(); }, std::chrono::seconds(30)))
        throw std::runtime_error("Xvfb printed no display number: " + m_server->output());
    m_name = ":" + displayNumberIn(m_server->output());
}

TestDisplay::Result TestDisplay::run(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    TestProcess tool(arguments, { { "DISPLAY", m_name } });
    auto status = tool.waitForExit(std::chrono::seconds(20));
    return { status, tool.output() };
}

std::optional<std::string> TestDisplay::xdotool(std::vector<std::string> arguments) const
{
    auto result = run(std::move(arguments));
    if (result.status != 0)
        return std::nullopt;
    return result.output;
}

std::vector<unsigned long> TestDisplay::visibleWindowsNamed(const std::string& pattern) const
{
    // A window that goes while the search looks at it (a dialog closing) makes xdotool die of an
    // X error; the search is then simply made again. Finding nothing is a failure with nothing
    // printed.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto result = run({ "search", "--onlyvisible", "--name", pattern });
        if (result.status != 0 && result.output.find("X Error") != std::string::npos)
            continue;
        std::vector<unsigned long> windows;
        std::istringstream lines(result.status == 0 ? result.output : "");
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                windows.push_back(std::stoul(line));
        std::sort(windows.begin(), windows.end());
        return windows;
    }
    return {};
}
