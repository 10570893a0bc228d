/*
 * Takes a snapshot of a process and its descendants from /proc, with the memory and CPU time of
 * each. ProcessTree::of reads the status of all processes once, groups them by parent and walks
 * down from the root, and only for processes in that tree does it read the name and the costlier
 * memory figures. The sums work on the stored members and never go back to /proc, so they all
 * describe one snapshot. Processes may end while it is taken, so a file that cannot be read leads
 * to a missing entry or zeros, not an error.
 */
#include "ProcessTree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Both times are converted from clock ticks; the start time counts from the boot of the machine,
// not from a calendar date.
struct ProcessStatus {
    pid_t parent = 0;
    double cpuMilliseconds = 0;
    double startMilliseconds = 0;
};

// Both figures stay 0 when the process has gone or its memory file may not be read.
struct Memory {
    double pssMiB = 0;
    double anonymousMiB = 0;
};

// The name is the one field of /proc/<pid>/stat that may hold blanks and parentheses, so the
// fields are counted from the last ')'.
bool readStatus(pid_t pid, ProcessStatus& status)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // Fails when the process ended after its directory was listed; the caller then leaves it out.
    if (!std::getline(file, text))
        return false;
    auto closing = text.rfind(')');
    if (closing == std::string::npos)
        return false;
    std::istringstream fields(text.substr(closing + 1));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // values[0] is field 3 of the whole line (the state): ppid is field 4, utime 14, stime 15 and
    // starttime 22.
    if (values.size() < 20)
        return false;
    // Asked of the system once and kept. At 100 ticks a second one tick is 10 ms, so 250 ticks of
    // user and system time together give 2500 ms.
    static const double millisecondsPerTick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    status.parent = static_cast<pid_t>(std::atol(values[1].c_str()));
    status.cpuMilliseconds = (std::atof(values[11].c_str()) + std::atof(values[12].c_str())) * millisecondsPerTick;
    status.startMilliseconds = std::atof(values[19].c_str()) * millisecondsPerTick;
    return true;
}

// comm stops at 15 characters ("WebKitWebProces"); the command line keeps the whole name.
std::string programName(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    // Arguments in cmdline are separated by NUL bytes, so this reads the program's path alone,
    // blanks included.
    std::getline(file, first, '\0');
    // Kernel threads and processes that have ended but were not yet collected have an empty
    // command line, which leaves only the short name.
    if (first.empty()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, first);
        return first;
    }
    // "/usr/bin/app" gives "app". Without a slash rfind returns npos, and adding 1 wraps it to 0,
    // so the whole name is kept.
    return first.substr(first.rfind('/') + 1);
}

// smaps_rollup sums every mapping in the kernel, which is far cheaper than adding up smaps.
Memory memoryOf(pid_t pid)
{
    Memory memory;
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(file, line);) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Compared as a whole below, so that "Pss_Dirty" is not taken for "Pss". The address line
        // at the top also has a colon, but the text before it matches none of the names.
        std::string field = line.substr(0, colon);
        // The kernel gives kB; atof skips the blanks before the number and stops at the unit, so
        // "20480 kB" becomes 20 MiB.
        double mebibytes = std::atof(line.c_str() + colon + 1) / 1024.0;
        if (field == "Pss")
            memory.pssMiB = mebibytes;
        else if (field == "Pss_Anon" || field == "Pss_Shmem")
            memory.anonymousMiB += mebibytes;
    }
    return memory;
}

} // namespace

ProcessTree ProcessTree::of(pid_t root)
{
    // Maps a parent's pid to its children. Building it in one pass saves searching /proc again for
    // every process in the tree.
    std::multimap<pid_t, std::pair<pid_t, ProcessStatus>> byParent;
    ProcessStatus rootStatus;
    bool rootAlive = false;
    std::error_code error;
    // With the error code passed in, a /proc that cannot be opened gives an empty loop, and so an
    // empty tree, instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
        ProcessStatus status;
        if (!readStatus(pid, status))
            continue;
        if (pid == root) {
            rootStatus = status;
            rootAlive = true;
        }
        byParent.emplace(status.parent, std::make_pair(pid, status));
    }

    ProcessTree tree;
    // An empty tree tells the caller that the root has ended or could not be read; its sums are 0
    // and its pid set is empty.
    if (!rootAlive)
        return tree;
    std::vector<std::pair<pid_t, ProcessStatus>> pending { { root, rootStatus } };
    while (!pending.empty()) {
        // Copied out before pop_back, which destroys the element.
        auto [pid, status] = pending.back();
        pending.pop_back();
        Memory memory = memoryOf(pid);
        tree.m_members.push_back({ pid, status.parent, programName(pid), memory.pssMiB, memory.anonymousMiB, status.cpuMilliseconds,
                                   status.startMilliseconds });
        // A process without children gives an empty range, which ends that branch.
        auto [first, last] = byParent.equal_range(pid);
        for (auto child = first; child != last; ++child)
            pending.push_back(child->second);
    }
    return tree;
}

std::set<pid_t> ProcessTree::pids() const
{
    std::set<pid_t> pids;
    for (const auto& member : m_members)
        pids.insert(member.pid);
    return pids;
}

// Takes a pointer to the member to add up, so one loop serves all the figures below.
double ProcessTree::total(double ProcessTreeMember::*figure) const
{
    double sum = 0;
    for (const auto& member : m_members)
        sum += member.*figure;
    return sum;
}

// Processes with the same name share one entry, so several web processes show up as one sum.
std::map<std::string, double> ProcessTree::totalByName(double ProcessTreeMember::*figure) const
{
    std::map<std::string, double> byName;
    for (const auto& member : m_members)
        byName[member.name] += member.*figure;
    return byName;
}

double ProcessTree::pssMiB() const { return total(&ProcessTreeMember::pssMiB); }
double ProcessTree::anonymousMiB() const { return total(&ProcessTreeMember::anonymousMiB); }
double ProcessTree::cpuMilliseconds() const { return total(&ProcessTreeMember::cpuMilliseconds); }
std::map<std::string, double> ProcessTree::pssMiBByName() const { return totalByName(&ProcessTreeMember::pssMiB); }
std::map<std::string, double> ProcessTree::anonymousMiBByName() const { return totalByName(&ProcessTreeMember::anonymousMiB); }
