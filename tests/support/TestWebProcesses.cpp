/*
 * Finds the web processes descended from a given process: one pass over /proc records parents and
 * commands, then each matching process is followed upwards through its parents.
 */
#include "TestWebProcesses.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

std::set<pid_t> testWebProcessesUnder(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> commands;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        std::string line;
        // A process can end during the scan; its file then yields no line and it is left out.
        if (!std::getline(std::ifstream(entry.path() / "stat"), line) || line.rfind(')') == std::string::npos)
            continue;
        // The command name may itself contain ")", so fields count from the last one: "42 (a) b) S
        // 7" gives state S and parent 7.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
        std::getline(std::ifstream(entry.path() / "cmdline"), commands[pid], '\0');
    }
    std::set<pid_t> found;
    for (const auto& [pid, command] : commands) {
        if (command.find("WebKitWebProcess") == std::string::npos)
            continue;
        // Starts at the parent, and ends with 0 when an ancestor is not in the snapshot.
        for (pid_t up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == root) {
                found.insert(pid);
                break;
            }
    }
    return found;
}
