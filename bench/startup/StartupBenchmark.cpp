// Start-up of a site application beside a bare WebKitGTK window measured in the same run: both show
// the same local page, which reports its own load back to the server, so "loaded" means the same
// thing for both and is seen from outside either program. Memory is the PSS of the whole process
// tree once the page has loaded and the tree has stopped growing, since the engine's web and
// network processes hold most of it and a shared library must not be counted twice. While each
// measured site application runs, a second launch hands it another address, as a link clicked in
// another program would: exec to that page's load report is the warm second launch.

#include "ProcessTree.h"
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <fstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int launchesEach = 5;
constexpr auto loadTimeout = 60s;
constexpr auto exitTimeout = 30s;
// The tree counts as settled when neither its members nor its PSS change for half a second; a
// page that keeps allocating is measured when the limit runs out, and the table says so.
constexpr auto settlePoll = 100ms;
constexpr int settledPolls = 5;
constexpr double settledStepMiB = 0.25;
constexpr auto settleLimit = 5s;
constexpr auto lingerLimit = 10s;

constexpr double timeRatioTarget = 0.95;
constexpr double pssAllowanceMiB = 30;
constexpr double secondLaunchTargetMilliseconds = 250;

const char* const bareName = "bare WebKitGTK";
const char* const sitewrapName = "Sitewrap";

// The page measures nothing itself apart from its own navigation-to-onload time, which tells the
// engine's share of the wait from the program's. no-store keeps the runtime's disk cache from
// answering later launches where the bare window has none.
const char* const pageBody = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Start-up</title>
<style>body { font: 16px sans-serif; margin: 2em; } p { max-width: 40em; }</style></head>
<body><h1>Start-up</h1>
<p>This page tells the benchmark's server when its load event has fired.</p>
<script>
addEventListener("load", () => {
    fetch("/loaded?t=" + performance.now().toFixed(1), { cache: "no-store" });
});
</script>
</body></html>
)";

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Arrival times at the server. The handlers run on the server's own thread, so the clock is read
// the moment a request is answered, not when the benchmark next looks.
class PageReports {
public:
    void pageRequested()
    {
        std::lock_guard lock(m_mutex);
        m_pageRequests.push_back(Clock::now());
    }

    void loadReported(double inPageMilliseconds)
    {
        {
            std::lock_guard lock(m_mutex);
            m_loads.push_back({ Clock::now(), inPageMilliseconds });
        }
        m_arrived.notify_all();
    }

    size_t loadCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_loads.size();
    }

    struct Load {
        Clock::time_point arrivedAt;
        double inPageMilliseconds = 0;
    };

    // The report that makes the count reach `count`; none when the timeout passes first.
    std::optional<Load> waitForLoad(size_t count, Clock::duration timeout) const
    {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, timeout, [&] { return m_loads.size() >= count; }))
            return std::nullopt;
        return m_loads[count - 1];
    }

    std::optional<Clock::time_point> firstPageRequestAfter(Clock::time_point start) const
    {
        std::lock_guard lock(m_mutex);
        for (auto time : m_pageRequests)
            if (time >= start)
                return time;
        return std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<Clock::time_point> m_pageRequests;
    std::vector<Load> m_loads;
};

struct Sample {
    double requestedMilliseconds = NAN;
    double loadedMilliseconds = 0;
    double inPageMilliseconds = 0;
    double pssMiB = 0;
    double anonymousMiB = 0;
    double cpuMilliseconds = 0;
    size_t processes = 0;
    bool settled = false;
    std::optional<int> exitStatus;
    std::map<std::string, double> pssMiBByName;
    std::map<std::string, double> anonymousMiBByName;
    // How long after the program each of its descendants started, the earliest of a name.
    std::map<std::string, double> startAfterProgramByName;
    std::vector<std::string> otherRequests;
    std::string output;
    // Only for the site application: a second launch handed the page's address while this one runs.
    double secondLoadedMilliseconds = NAN;
    double secondExitedMilliseconds = NAN;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template<class Field>
double medianOf(const std::vector<Sample>& samples, Field field)
{
    std::vector<double> values;
    for (const auto& sample : samples)
        values.push_back(field(sample));
    return median(values);
}

ProcessTree settledTree(pid_t root, bool& settled)
{
    ProcessTree previous = ProcessTree::of(root);
    int quietPolls = 0;
    auto deadline = Clock::now() + settleLimit;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(settlePoll);
        ProcessTree current = ProcessTree::of(root);
        bool quiet = current.pids() == previous.pids() && std::abs(current.pssMiB() - previous.pssMiB()) < settledStepMiB;
        quietPolls = quiet ? quietPolls + 1 : 0;
        previous = std::move(current);
        if (quietPolls >= settledPolls) {
            settled = true;
            return previous;
        }
    }
    settled = false;
    return previous;
}

// The engine's processes leave a little after the program; one still running would take CPU from
// the next launch.
void waitForTreeToLeave(const std::set<pid_t>& pids)
{
    auto deadline = Clock::now() + lingerLimit;
    auto anyAlive = [&] {
        return std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); });
    };
    while (anyAlive() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (anyAlive())
        std::fprintf(stderr, "bench_startup: a process of the last tree was still running after %lld s\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(lingerLimit).count()));
}

// Launched with an address while the program runs: exec to that page's load report, and to the
// launch's own exit.
using SecondLaunch = std::function<std::unique_ptr<TestProcess>()>;

Sample measureLaunch(const std::string& name, const std::function<std::unique_ptr<TestProcess>()>& launch,
                     const PageReports& reports, const TestHttpServer& server, const SecondLaunch& secondLaunch = nullptr)
{
    Sample sample;
    size_t loadsBefore = reports.loadCount();
    size_t requestsBefore = server.requests().size();

    auto start = Clock::now();
    auto process = launch();
    auto load = reports.waitForLoad(loadsBefore + 1, loadTimeout);
    if (!load) {
        throw std::runtime_error(name + " did not report the page's load within "
                                 + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(loadTimeout).count())
                                 + " s; it printed:\n" + process->output());
    }
    sample.loadedMilliseconds = milliseconds(load->arrivedAt - start);
    sample.inPageMilliseconds = load->inPageMilliseconds;
    if (auto requested = reports.firstPageRequestAfter(start))
        sample.requestedMilliseconds = milliseconds(*requested - start);

    ProcessTree tree = settledTree(process->pid(), sample.settled);
    sample.pssMiB = tree.pssMiB();
    sample.anonymousMiB = tree.anonymousMiB();
    sample.cpuMilliseconds = tree.cpuMilliseconds();
    sample.processes = tree.members().size();
    sample.pssMiBByName = tree.pssMiBByName();
    sample.anonymousMiBByName = tree.anonymousMiBByName();
    if (!tree.members().empty()) {
        const ProcessTreeMember& program = tree.members().front();
        for (const auto& member : tree.members()) {
            if (member.pid == program.pid)
                continue;
            double after = member.startMilliseconds - program.startMilliseconds;
            auto [known, added] = sample.startAfterProgramByName.emplace(member.name, after);
            if (!added)
                known->second = std::min(known->second, after);
        }
    }

    if (secondLaunch) {
        size_t loadsNow = reports.loadCount();
        auto secondStart = Clock::now();
        auto second = secondLaunch();
        // The load report is timed by the server's thread, so waiting for the exit first loses nothing.
        auto status = second->waitForExit(exitTimeout);
        auto exitedAt = Clock::now();
        if (!status || *status != 0)
            throw std::runtime_error(name + "'s second launch did not end well; it printed:\n" + second->output());
        sample.secondExitedMilliseconds = milliseconds(exitedAt - secondStart);
        auto secondLoad = reports.waitForLoad(loadsNow + 1, loadTimeout);
        if (!secondLoad)
            throw std::runtime_error(name + " did not load the address handed to it by a second launch; it printed:\n"
                                     + process->output() + "\nthe second launch printed:\n" + second->output());
        sample.secondLoadedMilliseconds = milliseconds(secondLoad->arrivedAt - secondStart);
    }

    // Snapshot the tree right before the signal too: a helper may have started after settling.
    std::set<pid_t> pids = ProcessTree::of(process->pid()).pids();
    process->signal(SIGTERM);
    sample.exitStatus = process->waitForExit(exitTimeout);
    waitForTreeToLeave(pids);

    auto requests = server.requests();
    for (size_t index = requestsBefore; index < requests.size(); ++index)
        if (requests[index].path != "/page" && requests[index].path != "/loaded")
            sample.otherRequests.push_back(requests[index].method + " " + requests[index].path);
    sample.output = process->output();
    return sample;
}

void printSample(const std::string& label, const std::string& name, const Sample& sample)
{
    std::printf("  %-8s %-15s %9.0f %9.0f %9.0f %9.1f %9.1f %6zu %9.0f   %s\n", label.c_str(), name.c_str(),
                sample.requestedMilliseconds, sample.loadedMilliseconds, sample.inPageMilliseconds, sample.pssMiB,
                sample.anonymousMiB, sample.processes, sample.cpuMilliseconds, sample.settled ? "" : "(still growing at the limit)");
}

void printMedians(const std::string& name, const std::vector<Sample>& samples)
{
    std::printf("  %-8s %-15s %9.0f %9.0f %9.0f %9.1f %9.1f %6.0f %9.0f\n", "median", name.c_str(),
                medianOf(samples, [](const Sample& s) { return s.requestedMilliseconds; }),
                medianOf(samples, [](const Sample& s) { return s.loadedMilliseconds; }),
                medianOf(samples, [](const Sample& s) { return s.inPageMilliseconds; }),
                medianOf(samples, [](const Sample& s) { return s.pssMiB; }),
                medianOf(samples, [](const Sample& s) { return s.anonymousMiB; }),
                medianOf(samples, [](const Sample& s) { return static_cast<double>(s.processes); }),
                medianOf(samples, [](const Sample& s) { return s.cpuMilliseconds; }));
}

// Per program name, the median over the launches of a figure each launch keeps by name.
void printByName(const std::string& name, const std::vector<Sample>& samples,
                 std::map<std::string, double> Sample::*byName, const char* format)
{
    std::set<std::string> names;
    for (const auto& sample : samples)
        for (const auto& [program, value] : sample.*byName)
            names.insert(program);
    std::printf("  %-15s", name.c_str());
    for (const auto& program : names) {
        double value = medianOf(samples, [&](const Sample& s) {
            auto found = (s.*byName).find(program);
            return found == (s.*byName).end() ? 0.0 : found->second;
        });
        std::printf("  %s ", program.c_str());
        std::printf(format, value);
    }
    std::printf("\n");
}

void printNotes(const std::string& name, const std::vector<Sample>& samples)
{
    std::set<std::string> requests;
    std::set<int> statuses;
    for (const auto& sample : samples) {
        requests.insert(sample.otherRequests.begin(), sample.otherRequests.end());
        statuses.insert(sample.exitStatus.value_or(-1));
    }
    std::string requestList;
    for (const auto& request : requests)
        requestList += (requestList.empty() ? "" : ", ") + request;
    std::string statusList;
    for (int status : statuses)
        statusList += (statusList.empty() ? "" : ", ") + (status < 0 ? std::string("still running") : std::to_string(status));
    std::printf("  %s: other requests at the server: %s; exit status after SIGTERM: %s\n", name.c_str(),
                requestList.empty() ? "none" : requestList.c_str(), statusList.c_str());

    // A warning printed on every start is often the first sign of work done at start-up.
    const std::string& output = samples.front().output;
    if (output.empty())
        return;
    std::printf("  %s printed on its first measured launch:\n", name.c_str());
    std::istringstream lines(output);
    int shown = 0, left = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        if (shown < 8) {
            std::printf("    | %s\n", line.c_str());
            ++shown;
        } else {
            ++left;
        }
    }
    if (left)
        std::printf("    | ... and %d more lines\n", left);
}

int run()
{
    PageReports reports;
    TestHttpServer server;
    server.handle("/page", [&reports](const TestHttpRequest&) {
        reports.pageRequested();
        TestHttpResponse response;
        response.headers["Cache-Control"] = "no-store";
        response.body = pageBody;
        return response;
    });
    server.handle("/loaded", [&reports](const TestHttpRequest& request) {
        double inPage = NAN;
        if (auto at = request.query.find("t="); at != std::string::npos)
            inPage = std::atof(request.query.c_str() + at + 2);
        reports.loadReported(inPage);
        TestHttpResponse response;
        response.contentType = "text/plain";
        response.headers["Cache-Control"] = "no-store";
        response.body = "ok\n";
        return response;
    });
    std::string pageUrl = server.url("/page");

    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestSiteApplication application(home, "Startup Bench", pageUrl, { "--no-desktop-entry" });
    auto environment = application.environment(bus);

    auto launchSitewrap = [&] { return application.launch(bus); };
    std::string secondPageUrl = server.url("/page?second");
    auto launchSecond = [&] { return application.launch(bus, { secondPageUrl }); };
    auto launchBare = [&] {
        return std::make_unique<TestProcess>(std::vector<std::string> { SITEWRAP_TEST_BIN_DIR "/bench_bare_browser", pageUrl }, environment);
    };

    std::printf("bench_startup: launch to page loaded (seen at the server) and PSS of the whole process tree\n");
    std::printf("  page %s; %d launches each, alternating, after one unmeasured launch each\n", pageUrl.c_str(), launchesEach);
    std::printf("  bundle %s\n", application.bundlePath().c_str());
    // Both programs share the machine with whatever else runs; a busy machine widens the spread.
    std::string loadAverage;
    std::getline(std::ifstream("/proc/loadavg"), loadAverage);
    std::printf("  load average at the start: %s\n", loadAverage.c_str());

    // The first start after a build reads every library from disk; neither program should pay
    // for that in the figures.
    Sample sitewrapWarmUp = measureLaunch(sitewrapName, launchSitewrap, reports, server, launchSecond);
    Sample bareWarmUp = measureLaunch(bareName, launchBare, reports, server);

    std::printf("\n  %-8s %-15s %9s %9s %9s %9s %9s %6s %9s\n", "launch", "program", "req ms", "load ms", "in-page", "PSS MiB",
                "anon MiB", "procs", "CPU ms");
    printSample("warm-up", sitewrapName, sitewrapWarmUp);
    printSample("warm-up", bareName, bareWarmUp);

    std::vector<Sample> sitewrap, bare;
    for (int launch = 1; launch <= launchesEach; ++launch) {
        sitewrap.push_back(measureLaunch(sitewrapName, launchSitewrap, reports, server, launchSecond));
        printSample(std::to_string(launch), sitewrapName, sitewrap.back());
        bare.push_back(measureLaunch(bareName, launchBare, reports, server));
        printSample(std::to_string(launch), bareName, bare.back());
    }
    printMedians(sitewrapName, sitewrap);
    printMedians(bareName, bare);

    double sitewrapTime = medianOf(sitewrap, [](const Sample& s) { return s.loadedMilliseconds; });
    double bareTime = medianOf(bare, [](const Sample& s) { return s.loadedMilliseconds; });
    double sitewrapPss = medianOf(sitewrap, [](const Sample& s) { return s.pssMiB; });
    double barePss = medianOf(bare, [](const Sample& s) { return s.pssMiB; });
    double sitewrapAnonymous = medianOf(sitewrap, [](const Sample& s) { return s.anonymousMiB; });
    double bareAnonymous = medianOf(bare, [](const Sample& s) { return s.anonymousMiB; });
    double timeRatio = sitewrapTime / bareTime;
    double pssDifference = sitewrapPss - barePss;

    std::printf("\n  launch -> loaded   Sitewrap %.0f ms, bare %.0f ms, ratio %.3f   target <= %.2f: %s\n", sitewrapTime, bareTime,
                timeRatio, timeRatioTarget, timeRatio <= timeRatioTarget ? "met" : "MISSED");
    std::printf("  PSS of the tree    Sitewrap %.1f MiB, bare %.1f MiB, ratio %.2f, difference %+.1f MiB   target <= bare + %.0f MiB: %s\n",
                sitewrapPss, barePss, sitewrapPss / barePss, pssDifference, pssAllowanceMiB,
                pssDifference <= pssAllowanceMiB ? "met" : "MISSED");
    std::printf("  anonymous memory   Sitewrap %.1f MiB, bare %.1f MiB, difference %+.1f MiB\n", sitewrapAnonymous, bareAnonymous,
                sitewrapAnonymous - bareAnonymous);
    double secondTime = medianOf(sitewrap, [](const Sample& s) { return s.secondLoadedMilliseconds; });
    double secondExit = medianOf(sitewrap, [](const Sample& s) { return s.secondExitedMilliseconds; });
    std::string secondTimes;
    for (const auto& sample : sitewrap)
        secondTimes += (secondTimes.empty() ? "" : ", ") + std::to_string(static_cast<int>(std::lround(sample.secondLoadedMilliseconds)));
    std::printf("  second launch      exec -> handed page loaded %.0f ms (%s), exec -> its exit %.0f ms; bare window's whole\n"
                "                     start %.0f ms   target <= %.0f ms: %s\n",
                secondTime, secondTimes.c_str(), secondExit, bareTime, secondLaunchTargetMilliseconds,
                secondTime <= secondLaunchTargetMilliseconds ? "met" : "MISSED");

    std::printf("\n  columns: req = launch to the page's request at the server; load = launch to the load report at the\n"
                "  server; in-page = the page's own navigation start to its load event; anon = the anonymous and\n"
                "  shared-memory part of PSS; CPU = user + system time of the tree when measured. The file-backed\n"
                "  part of PSS moves with every other process on the machine that maps the same libraries, so\n"
                "  PSS can jump between launches of the same program; anon does not.\n");
    std::printf("\n  median PSS in MiB by program\n");
    printByName(sitewrapName, sitewrap, &Sample::pssMiBByName, "%.1f");
    printByName(bareName, bare, &Sample::pssMiBByName, "%.1f");
    std::printf("\n  median anonymous memory in MiB by program\n");
    printByName(sitewrapName, sitewrap, &Sample::anonymousMiBByName, "%.1f");
    printByName(bareName, bare, &Sample::anonymousMiBByName, "%.1f");
    std::printf("\n  median start of each engine process after the program's own, in ms (10 ms ticks)\n");
    printByName(sitewrapName, sitewrap, &Sample::startAfterProgramByName, "%.0f");
    printByName(bareName, bare, &Sample::startAfterProgramByName, "%.0f");
    std::printf("\n");
    printNotes(sitewrapName, sitewrap);
    printNotes(bareName, bare);
    return 0;
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::printf("bench_startup needs a display: DISPLAY is not set. Run it under xvfb-run -a.\n");
        return 0;
    }
    try {
        return run();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_startup: %s\n", failure.what());
        return 1;
    }
}
