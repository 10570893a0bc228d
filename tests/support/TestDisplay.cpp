#include "TestDisplay.h"

#include "TestWait.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// The run's compositor (scripts/with-weston). Its shell places a new window at random, so a test can
// count on a place only where every placement of the window covers it.
// Key repeat is off, as there: a client stalled on a loaded machine would repeat a key no one held.
constexpr int westonHeight = 1080;

// The shared counter: a small file under the temporary folder, read and advanced under an exclusive
// lock. A counter that cannot be kept falls back on the process id.
int nextDisplayNumber()
{
    constexpr int firstNumber = 100;
    constexpr int numbers = 30000;
    const std::string path = (std::filesystem::temp_directory_path() / "sitewrap-test-display-counter").string();
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    static int fallback = static_cast<int>(::getpid() % numbers);
    if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        return firstNumber + (fallback++ % numbers);
    }
    char text[32] = {};
    ssize_t length = ::pread(descriptor, text, sizeof text - 1, 0);
    const int current = ((length > 0 ? std::atoi(text) : fallback) % numbers + numbers) % numbers;
    const std::string next = std::to_string((current + 1) % numbers);
    const bool kept = ::ftruncate(descriptor, 0) == 0 && ::pwrite(descriptor, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size());
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    return firstNumber + (kept ? current : fallback++ % numbers);
}

std::vector<std::string> westonCommand(const std::string& socket, const std::string& configuration)
{
    return { "/usr/bin/weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket, "--idle-time=0",
             "--width=1920", "--height=" + std::to_string(westonHeight), "--config=" + configuration };
}

} // namespace

TestBackend testBackend()
{
    const char* backend = std::getenv("GDK_BACKEND");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (backend && std::string(backend) == "wayland" && wayland && *wayland)
        return TestBackend::Wayland;
    return TestBackend::X11;
}

TestDisplay::TestDisplay()
    : m_backend(testBackend())
{
    if (m_backend == TestBackend::Wayland)
        startWeston();
    else
        startXvfb();
}

TestDisplay::~TestDisplay()
{
    m_compositor.reset();
    m_server.reset();
    if (!m_runtimeFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_runtimeFolder, ignored);
    }
}

void TestDisplay::startXvfb(const std::string& screen)
{
    // Each display takes the next number of one counter that every test process of the machine
    // shares, rather than the lowest free number or one its process id picks: a server that is
    // ending removes its socket last, and would remove the socket of a new server that took its
    // number meanwhile (seen as "cannot open display"), and process ids come round again within a
    // run. A number comes back only after thousands of displays. A number in use makes the server
    // exit at once, and the next is tried. The server prints the number once it accepts clients.
    // Key repeat is off (-r): on a loaded machine xdotool's release can come late enough for the
    // server to repeat a key no one held.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string number = std::to_string(nextDisplayNumber());
        m_server = std::make_unique<TestProcess>(std::vector<std::string> { "/usr/bin/Xvfb", ":" + number, "-displayfd", "1", "-screen",
                                                                            "0", screen, "-nolisten", "tcp", "-r" });
        if (!testWaitUntil([this] { return !displayNumberIn(m_server->output()).empty() || !m_server->running(); }, std::chrono::seconds(30)))
            throw std::runtime_error("Xvfb printed no display number: " + m_server->output());
        if (displayNumberIn(m_server->output()) == number) {
            m_name = ":" + number;
            return;
        }
    }
    throw std::runtime_error("Xvfb found no free display number: " + m_server->output());
}

void TestDisplay::startWeston()
{
    // Weston draws into a window of a private X server, which gives it a seat whose keyboard and
    // pointer xdotool can drive: what the test types goes through the compositor to its Wayland
    // clients as a user's keys would. Its socket lives in a runtime folder of its own and clients
    // are pointed at it by its full path, so their own runtime folder stays the run's.
    // One row taller than weston's window, so the pointer can leave that window (pointAt).
    startXvfb("1920x" + std::to_string(westonHeight + 1) + "x24");
    std::string pattern = (std::filesystem::temp_directory_path() / "sitewrap-weston-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a runtime folder for weston");
    m_runtimeFolder = pattern;
    m_socket = m_runtimeFolder + "/wayland-test";
    const std::string configuration = m_runtimeFolder + "/weston.ini";
    std::ofstream(configuration) << "[keyboard]\nrepeat-rate=0\n";
    m_compositor = std::make_unique<TestProcess>(westonCommand("wayland-test", configuration),
                                                 std::map<std::string, std::string> { { "XDG_RUNTIME_DIR", m_runtimeFolder },
                                                                                      { "DISPLAY", m_name } });
    if (!testWaitUntil([this] { return std::filesystem::exists(m_socket); }, std::chrono::seconds(30)))
        throw std::runtime_error("weston made no socket: " + m_compositor->output());
    // Weston moves its pointer by the difference between one X motion and the last it saw, so
    // where the X pointer was before its window came leaves weston's pointer off it (a test then
    // hovers and clicks beside its target) until the pointer enters the window again.
    auto shown = [this] { return run({ "search", "--onlyvisible", "--classname", "weston" }).output.find_first_of("0123456789") != std::string::npos; };
    if (!testWaitUntil(shown, std::chrono::seconds(30)))
        throw std::runtime_error("weston showed no window: " + m_compositor->output());
    // Keys go to the X window under the pointer on a server without a window manager.
    pointAt(960, 540);
}

std::map<std::string, std::string> TestDisplay::clientEnvironment() const
{
    if (m_backend == TestBackend::Wayland) {
        std::map<std::string, std::string> environment { { "WAYLAND_DISPLAY", m_socket }, { "GDK_BACKEND", "wayland" } };
        // libwayland refuses even a full socket path without a runtime folder.
        if (!std::getenv("XDG_RUNTIME_DIR"))
            environment["XDG_RUNTIME_DIR"] = m_runtimeFolder;
        return environment;
    }
    return { { "DISPLAY", m_name } };
}

const std::string& TestDisplay::name() const
{
    if (m_backend != TestBackend::X11)
        throw std::logic_error("the application draws on Wayland here; the test should have skipped on Wayland");
    return m_name;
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

bool TestDisplay::pointAt(int x, int y) const
{
    std::vector<std::string> moves;
    if (m_backend == TestBackend::Wayland)
        moves = { "mousemove", std::to_string(x), std::to_string(westonHeight) };
    moves.insert(moves.end(), { "mousemove", std::to_string(x), std::to_string(y) });
    return xdotool(moves).has_value();
}

bool TestDisplay::pointUntil(int x, int y, const std::function<bool()>& arrived) const
{
    for (int step = 0; !arrived(); ++step) {
        if (step == 300 || !pointAt(x + step % 2, y))
            return false;
        testWaitUntil(arrived, std::chrono::milliseconds(100));
    }
    return true;
}

std::vector<unsigned long> TestDisplay::visibleWindowsNamed(const std::string& pattern) const
{
    if (m_backend != TestBackend::X11)
        throw std::logic_error("other clients' windows are visible on X11 only; the test should have skipped on Wayland");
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
