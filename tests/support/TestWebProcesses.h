#pragma once

#include <set>
#include <sys/types.h>

// The engine's web processes below `root`, however deep the engine starts them (through the
// sandbox launcher when there is one).
std::set<pid_t> testWebProcessesUnder(pid_t root);
