#pragma once

#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessTreeMember {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name {};
    double pssMiB = 0;
    // Anonymous and shared-memory pages: what the programs allocated. Unlike the file-backed part
    // of PSS, no process outside the tree maps them, so what else runs on the machine (another
    // WebKit program mapping the same libraries) does not move this figure.
    double anonymousMiB = 0;
    double cpuMilliseconds = 0;
    // Since boot, to the kernel's clock tick (10 ms).
    double startMilliseconds = 0;
};

// A process and every descendant as /proc shows them at one moment. The engine runs a page in
// processes of its own (web, network, and a sandbox launcher when there is one), so the program's
// own process says little about what showing a page costs.
class ProcessTree {
public:
    static ProcessTree of(pid_t root);

    const std::vector<ProcessTreeMember>& members() const { return m_members; }
    std::set<pid_t> pids() const;
    double pssMiB() const;
    double anonymousMiB() const;
    double cpuMilliseconds() const;
    // Summed by program name: a page may run in more than one web process.
    std::map<std::string, double> pssMiBByName() const;
    std::map<std::string, double> anonymousMiBByName() const;

private:
    double total(double ProcessTreeMember::*figure) const;
    std::map<std::string, double> totalByName(double ProcessTreeMember::*figure) const;

    std::vector<ProcessTreeMember> m_members;
};
