#pragma once

#include <map>
#include <string>
#include <sys/types.h>

// Where a process's anonymous and shared memory sits, summed by the kind of mapping: the heap
// (malloc's arena and its anonymous neighbours), memfd and /dev/shm buffers (what the engine
// shares between its processes, such as painted tiles), device mappings (GPU buffers) and the
// copied-on-write pages of files. One row per kind, so two moments of one process can be set side
// by side to see which kind grew.
class MappingMemory {
public:
    static MappingMemory of(pid_t pid);

    // Proportional share in MiB of each kind's anonymous and shared-memory pages.
    const std::map<std::string, double>& mebibytesByKind() const { return m_byKind; }
    double mebibytes(const std::string& kind) const;

    MappingMemory& operator+=(const MappingMemory& other);

private:
    std::map<std::string, double> m_byKind;
};
