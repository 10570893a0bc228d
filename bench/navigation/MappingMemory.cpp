#include "MappingMemory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A header line of smaps: "start-end perms offset dev inode [name]", the name absent for plain
// anonymous memory.
bool isHeader(const std::string& line, std::string& name)
{
    auto dash = line.find('-');
    if (dash == std::string::npos || dash == 0 || line.find(':') < line.find(' '))
        return false;
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode;
    if (!(fields >> range >> permissions >> offset >> device >> inode))
        return false;
    std::getline(fields >> std::ws, name);
    return true;
}

// Sizes of a memfd or shm file's pages change nothing about which kind it is, but its name carries
// the engine's purpose ("memfd:WebKitSharedMemory", "/dev/shm/…"); the purpose is what tells
// painted tiles from a JS heap.
std::string kindOf(const std::string& name)
{
    if (name.empty())
        return "anonymous";
    if (name == "[heap]")
        return "heap";
    if (name.rfind("[stack", 0) == 0)
        return "stacks";
    if (name.rfind("[", 0) == 0)
        return "kernel " + name;
    if (name.rfind("/memfd:", 0) == 0 || name.rfind("memfd:", 0) == 0) {
        std::string purpose = name.substr(name.find(':') + 1);
        if (auto deleted = purpose.find(" (deleted)"); deleted != std::string::npos)
            purpose.erase(deleted);
        return "memfd " + purpose;
    }
    if (name.rfind("/dev/shm/", 0) == 0)
        return "shm";
    if (name.rfind("/SYSV", 0) == 0)
        return "sysv shm";
    if (name.rfind("/dev/", 0) == 0)
        return "device " + name.substr(5, name.find_first_of("0123456789 ", 5) - 5);
    return "file copies";
}

} // namespace

MappingMemory MappingMemory::of(pid_t pid)
{
    MappingMemory memory;
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps");
    std::string kind;
    bool anonymousOnly = false;
    double pss = 0;
    double anonymous = 0;
    auto close = [&] {
        // A shared-memory mapping has no anonymous pages; its whole PSS is what it shares. For any
        // other mapping only the anonymous pages count, at most its PSS (shared after fork).
        if (kind.empty())
            return;
        double share = anonymousOnly ? std::min(pss, anonymous) : pss;
        if (share > 0)
            memory.m_byKind[kind] += share / 1024.0;
    };
    for (std::string line; std::getline(file, line);) {
        std::string name;
        if (isHeader(line, name)) {
            close();
            kind = kindOf(name);
            anonymousOnly = kind.rfind("memfd", 0) != 0 && kind != "shm" && kind != "sysv shm" && kind.rfind("device", 0) != 0;
            pss = anonymous = 0;
            continue;
        }
        if (line.rfind("Pss:", 0) == 0)
            pss = std::atof(line.c_str() + 4);
        else if (line.rfind("Anonymous:", 0) == 0)
            anonymous = std::atof(line.c_str() + 10);
    }
    close();
    return memory;
}

double MappingMemory::mebibytes(const std::string& kind) const
{
    auto found = m_byKind.find(kind);
    return found == m_byKind.end() ? 0 : found->second;
}

MappingMemory& MappingMemory::operator+=(const MappingMemory& other)
{
    for (const auto& [kind, mebibytes] : other.m_byKind)
        m_byKind[kind] += mebibytes;
    return *this;
}
