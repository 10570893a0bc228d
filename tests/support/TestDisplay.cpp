#include "TestDisplay.h"

#include "TestWait.h"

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

std::optional<std::string> TestDisplay::xdotool(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    TestProcess tool(arguments, { { "DISPLAY", m_name } });
    if (tool.waitForExit(std::chrono::seconds(20)) != 0)
        return std::nullopt;
    return tool.output();
}
