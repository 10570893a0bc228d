// Memory over a day of browsing, in small: one site application goes back and forth between two
// local pages 100 times, each address handed to the running application the way the desktop
// hands it one (a second launch with the URL), and the memory of its process tree is printed
// every 10 navigations beside the figure after the first page. Then what an extra tab and an
// extra window of the same site cost, each opened through that same path, and which process and
// which kind of memory (heap, buffers shared between the processes, GPU buffers) took it.

#include "MappingMemory.h"
#include "ProcessTree.h"
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <mutex>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The last half of the navigations, 50 of them, is what growth is worked out from. reportEvery
// should divide this evenly, so that the last row falls on the last navigation.
constexpr int navigations = 100;
constexpr int reportEvery = 10;
constexpr int extraTabs = 3;
constexpr int extraWindows = 2;
constexpr auto loadTimeout = 60s;
// A tree counts as settled after settledPolls readings in a row, 100 ms apart, that each moved
// less than settledStepMiB. That takes at least half a second, and settleLimit ends the wait for a
// tree that never gets quiet.
constexpr auto settlePoll = 100ms;
constexpr int settledPolls = 5;
constexpr double settledStepMiB = 0.25;
constexpr auto settleLimit = 5s;
constexpr double growthTargetMiB = 0.3;
// The verdict printed by measureExtraViews spells out this number in its text, so the two have to
// change together.
constexpr double tabTargetMiB = 15;

// Enough text and colour that a snapshot of the page is worth keeping; each page reports its
// load event so a navigation counts as done when its page has loaded, seen from outside.
std::string pageBody(const std::string& name)
{
    std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name
        + "</title><style>body { font: 16px sans-serif; margin: 2em; background: linear-gradient(#fc9, #9cf); }"
          "</style></head><body><h1>Page " + name + "</h1>";
    for (int paragraph = 0; paragraph < 20; ++paragraph)
        body += "<p>Paragraph " + std::to_string(paragraph) + " of page " + name + ", which the benchmark visits again and again.</p>";
    // With "no-store" the request goes to the server on every visit. An answer from the cache
    // would leave LoadReports uncounted and make Site::open wait until it times out.
    body += "<script>addEventListener(\"load\", () => fetch(\"/loaded\", { cache: \"no-store\" }));</script></body></html>";
    return body;
}

// Counts page loads across threads: the server's handler calls reported while the benchmark sleeps
// in waitFor. The count only grows, so a caller notes it before starting a navigation and then
// waits for one more.
class LoadReports {
public:
    void reported()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        // Notified after the lock is released, so the woken thread does not at once block on the
        // mutex.
        m_arrived.notify_all();
    }
    size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    bool waitFor(size_t count) const
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested before sleeping, so a report that arrived earlier is not missed.
        // Gives false if the count is still too low after loadTimeout.
        return m_arrived.wait_for(lock, loadTimeout, [&] { return m_count >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    size_t m_count = 0;
};

// Reads the tree again and again until its memory stops moving, and returns the last reading. Past
// settleLimit it returns what it has without an error, so a figure may come from a tree that is
// still busy.
ProcessTree settledTree(pid_t root)
{
    ProcessTree previous = ProcessTree::of(root);
    int quietPolls = 0;
    auto deadline = Clock::now() + settleLimit;
    while (Clock::now() < deadline && quietPolls < settledPolls) {
        std::this_thread::sleep_for(settlePoll);
        ProcessTree current = ProcessTree::of(root);
        // Compared with the poll just before, not with the first one. A process that starts or
        // ends also breaks the quiet, even when the total hardly moves.
        bool quiet = current.pids() == previous.pids() && std::abs(current.pssMiB() - previous.pssMiB()) < settledStepMiB;
        quietPolls = quiet ? quietPolls + 1 : 0;
        previous = std::move(current);
    }
    return previous;
}

// What one table row shows. The program's figure covers the one process that was launched, the web
// figures add up all web processes, and the tree figures take in everything below the program as
// well, such as a network process.
struct Figures {
    double programAnonymousMiB = 0;
    double treeAnonymousMiB = 0;
    double treePssMiB = 0;
    double webAnonymousMiB = 0;
    size_t webProcesses = 0;
};

Figures figuresOf(const ProcessTree& tree, pid_t program)
{
    Figures figures;
    for (const auto& member : tree.members()) {
        if (member.pid == program)
            figures.programAnonymousMiB = member.anonymousMiB;
        // Relies on ProcessTree taking names from the command line: the kernel's short name, cut
        // to "WebKitWebProces", would not match.
        if (member.name.find("WebProcess") != std::string::npos) {
            ++figures.webProcesses;
            figures.webAnonymousMiB += member.anonymousMiB;
        }
    }
    figures.treeAnonymousMiB = tree.anonymousMiB();
    figures.treePssMiB = tree.pssMiB();
    return figures;
}

// One running application with its own home, session bus and local server. home is declared before
// bus, which is built from its environment. The handler for "/loaded" keeps a pointer to this
// object, so a Site has to stay where it was built.
struct Site {
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestHttpServer server;
    LoadReports reports;
    std::unique_ptr<TestSiteApplication> application;
    std::unique_ptr<TestProcess> process;

    // openLinksIn decides where an address handed over later is shown: 2 for the tab in view, 1
    // for a new tab, 0 for a new window.
    explicit Site(unsigned openLinksIn)
    {
        for (const char* name : { "a", "b" })
            server.handle(std::string("/") + name, [name](const TestHttpRequest&) {
                TestHttpResponse response;
                response.headers["Cache-Control"] = "no-store";
                response.body = pageBody(name);
                return response;
            });
        server.handle("/loaded", [this](const TestHttpRequest&) {
            reports.reported();
            TestHttpResponse response;
            response.contentType = "text/plain";
            response.body = "ok\n";
            return response;
        });
        application = std::make_unique<TestSiteApplication>(home, "Navigation Bench", server.url("/a"),
                                                            std::vector<std::string> { "--no-desktop-entry" });
        nlohmann::json behaviour { { "version", 1.1 }, { "openLinksKey", openLinksIn } };
        // Written before the launch, so the setting is there when the application starts. The
        // temporary stream closes at the end of this statement, which puts the text on disk before
        // the next line runs.
        std::ofstream(application->settingsFolder() + "behavior.json", std::ios::trunc) << behaviour.dump();
        process = application->launch(bus);
        // After this the count is at least 1 and page "/a" is showing, the starting point for
        // measure and open.
        if (!reports.waitFor(1))
            throw std::runtime_error("the first page did not load; the application printed:\n" + process->output());
    }

    ~Site()
    {
        // The application is asked to leave and waited for here, while the server and the bus
        // still exist; the members are destroyed only after this body.
        process->signal(SIGTERM);
        process->waitForExit(30s);
    }

    // The desktop's way: a second launch with the address, which hands it to this one and exits.
    void open(const std::string& path)
    {
        // Taken before the launch, because the page may finish loading before the second process
        // has exited.
        size_t before = reports.count();
        auto opener = application->launch(bus, { server.url(path) });
        // Exit code 0 shows only that the address was handed over; the wait below shows that the
        // page loaded.
        if (opener->waitForExit(30s) != 0)
            throw std::runtime_error("handing " + path + " to the application failed:\n" + opener->output());
        if (!reports.waitFor(before + 1))
            throw std::runtime_error(path + " did not load; the application printed:\n" + process->output());
    }

    Figures measure() { return figuresOf(settledTree(process->pid()), process->pid()); }

    // The tree's memory by process role and kind of mapping, read right after a settled measure.
    std::map<std::string, MappingMemory> mappings() const
    {
        // Processes with the same role are added together, so several web processes share one
        // entry.
        std::map<std::string, MappingMemory> byRole;
        ProcessTree tree = ProcessTree::of(process->pid());
        for (const auto& member : tree.members())
            byRole[roleOf(member, process->pid())] += MappingMemory::of(member.pid);
        return byRole;
    }

    // The program is recognised by its pid, before any name is looked at. Processes that fit none
    // of the tests keep their own name as their role.
    static std::string roleOf(const ProcessTreeMember& member, pid_t program)
    {
        if (member.pid == program)
            return "application";
        if (member.name.find("WebProcess") != std::string::npos)
            return "web";
        if (member.name.find("NetworkProcess") != std::string::npos)
            return "network";
        return member.name;
    }
};

// Which process and which kind of mapping the extra views' memory went to, per view.
void printWhereItWent(const std::map<std::string, MappingMemory>& before, const std::map<std::string, MappingMemory>& after, int count,
                      const char* what)
{
    constexpr double shownFromMiB = 0.3;
    std::printf("  where it went, per extra %s (MiB, anonymous and shared memory by mapping; changes under %.1f not shown)\n", what,
                shownFromMiB);
    // Roles and kinds are gathered from both sides, since a process or mapping may exist in only
    // one of them. Whatever is missing on a side counts as 0 there.
    std::set<std::string> roles;
    for (const auto* side : { &before, &after })
        for (const auto& [role, memory] : *side)
            roles.insert(role);
    for (const auto& role : roles) {
        MappingMemory none;
        const MappingMemory& from = before.count(role) ? before.at(role) : none;
        const MappingMemory& to = after.count(role) ? after.at(role) : none;
        std::set<std::string> kinds;
        for (const auto* memory : { &from, &to })
            for (const auto& [kind, mebibytes] : memory->mebibytesByKind())
                kinds.insert(kind);
        for (const auto& kind : kinds) {
            // With two extra windows, a kind that goes from 40 to 52 MiB shows as +6.0. The
            // threshold applies to this share per view, not to the whole change, and count must
            // not be 0.
            double change = (to.mebibytes(kind) - from.mebibytes(kind)) / count;
            if (std::abs(change) >= shownFromMiB)
                std::printf("    %-12s %-34s %+8.1f   (%.1f -> %.1f)\n", role.c_str(), kind.c_str(), change, from.mebibytes(kind),
                            to.mebibytes(kind));
        }
    }
}

// The column widths repeat those in printHeader and have to be changed in both. Passing the first
// figures as both arguments prints a row with no change.
void printRow(const std::string& label, const Figures& figures, const Figures& first)
{
    std::printf("  %-12s %10.1f %+9.1f %10.1f %+9.1f %10.1f %+9.1f %10.1f %+9.1f %5zu\n", label.c_str(), figures.programAnonymousMiB,
                figures.programAnonymousMiB - first.programAnonymousMiB, figures.webAnonymousMiB,
                figures.webAnonymousMiB - first.webAnonymousMiB, figures.treeAnonymousMiB,
                figures.treeAnonymousMiB - first.treeAnonymousMiB, figures.treePssMiB, figures.treePssMiB - first.treePssMiB,
                figures.webProcesses);
}

void printHeader()
{
    std::printf("  %-12s %10s %9s %10s %9s %10s %9s %10s %9s %5s\n", "", "app anon", "change", "web anon", "change", "tree anon",
                "change", "tree PSS", "change", "web");
}

// Each extra view opened through the running application, measured once the tree is quiet again.
void measureExtraViews(const char* what, unsigned openLinksIn, int count)
{
    // A new application for each kind of view, as the setting is written only when a Site is
    // built, and so that the baseline holds a single view.
    Site site(openLinksIn);
    Figures first = site.measure();
    auto firstMappings = site.mappings();
    std::printf("\n  extra %ss of the same site (MiB; web anon = all web processes, web = their number)\n", what);
    printHeader();
    printRow("one view", first, first);
    Figures last = first;
    // The first view shows "/a", so the extra ones take turns starting with "/b".
    for (int extra = 1; extra <= count; ++extra) {
        site.open(extra % 2 ? "/b" : "/a");
        last = site.measure();
        printRow("+" + std::to_string(extra) + " " + what, last, first);
    }
    auto lastMappings = site.mappings();
    // From the first to the last reading, spread over the views: three tabs that raise the tree
    // from 200 to 236 MiB cost 12 MiB each, which meets the target.
    double perView = (last.treeAnonymousMiB - first.treeAnonymousMiB) / count;
    // what is both the printed label and the switch for the verdict: only "tab" has a target, and
    // any other word prints none.
    std::printf("  per extra %s: %.1f MiB anonymous, %.1f MiB PSS%s\n", what, perView,
                (last.treePssMiB - first.treePssMiB) / count,
                std::string(what) == "tab" ? (perView <= tabTargetMiB ? "   target <= 15 MiB: met" : "   target <= 15 MiB: MISSED") : "");
    printWhereItWent(firstMappings, lastMappings, count, what);
}

int run(bool viewsOnly)
{
    if (viewsOnly)
        std::printf("bench_navigation: the extra tabs and windows only; memory in MiB (anon = anonymous and shared-memory\n"
                    "  part of PSS), change since the first page\n");
    else
        std::printf("bench_navigation: %d navigations between two local pages, each address handed to the running\n"
                    "  application; memory in MiB (anon = anonymous and shared-memory part of PSS), change since the first page\n",
                    navigations);
    std::string loadAverage;
    // Printed with the results because other work on the machine can disturb the timing.
    std::getline(std::ifstream("/proc/loadavg"), loadAverage);
    std::printf("  load average at the start: %s\n\n", loadAverage.c_str());

    std::vector<Figures> every;
    if (!viewsOnly) {
        // Every address in the tab that shows: navigations, not new tabs.
        Site site(2);
        Figures first = site.measure();
        printHeader();
        printRow("first page", first, first);
        every.push_back(first);
        auto start = Clock::now();
        for (int navigation = 1; navigation <= navigations; ++navigation) {
            // Odd steps go to "/b" and even ones to "/a". As the run starts on "/a", every step
            // changes the page and none reloads it.
            site.open(navigation % 2 ? "/b" : "/a");
            if (navigation % reportEvery == 0) {
                every.push_back(site.measure());
                printRow(std::to_string(navigation), every.back(), first);
            }
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // every holds 11 entries, the first page and ten reports, so index 5 is the reading after
        // 50 navigations. Starting there leaves out the early growth while caches fill. A rise of
        // 10 MiB from there to the end is 0.2 MiB per navigation. Both references stay valid
        // because nothing is added to the vector after this.
        const Figures& half = every[every.size() / 2];
        const Figures& last = every.back();
        double growth = (last.programAnonymousMiB - half.programAnonymousMiB) / (navigations / 2.0);
        double treeGrowth = (last.treeAnonymousMiB - half.treeAnonymousMiB) / (navigations / 2.0);
        std::printf("\n  growth per navigation over the last %d: application %.2f MiB, tree %.2f MiB   target <= %.1f MiB: %s\n",
                    navigations / 2, growth, treeGrowth, growthTargetMiB, growth <= growthTargetMiB ? "met" : "MISSED");
        // The time includes the settling before each of the ten reports, so it is more than the
        // loading alone.
        std::printf("  %d navigations took %.1f s\n", navigations, seconds);
    }
    // New tab for each address handed over, then a new window for each.
    measureExtraViews("tab", 1, extraTabs);
    measureExtraViews("window", 0, extraWindows);
    return 0;
}

} // namespace

// --views-only skips the 100 navigations and measures only the extra tabs and windows.
int main(int argc, char** argv)
{
    bool viewsOnly = argc > 1 && std::string(argv[1]) == "--views-only";
    // A missing display ends with code 0, as does a missed target, which shows only in the printed
    // text. Code 1 is for exceptions, such as a page that did not load in time.
    if (!std::getenv("DISPLAY")) {
        std::printf("bench_navigation needs a display: DISPLAY is not set. Run it under xvfb-run -a.\n");
        return 0;
    }
    try {
        return run(viewsOnly);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_navigation: %s\n", failure.what());
        return 1;
    }
}
