#pragma once

#include "logic/base/KVError.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whole-file reads and crash-safe writes. A write goes to a fresh file beside the target, is flushed
// to disk and then renamed over the target, so a reader (or the next start after a crash) sees
// either the old bytes or the new ones, never a mix.
class KVAtomicFile {
public:
    static constexpr mode_t defaultMode = 0600;

    // A failure says why, and leaves the target untouched.
    static KVResult<void> write(const std::string& path, std::string_view bytes, mode_t mode = defaultMode);

    // Which file a path named when it was read, so a later step can tell whether another writer
    // has put a new file in its place since.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };

    // An error when the file cannot be read (errno then tells why, too); an existing empty file
    // answers "".
    static KVResult<std::string> read(const std::string& path, Identity* identity = nullptr);

    // Renames a file that could not be read to `<name>.unreadable-<UTC time>` in its folder, mode
    // 0600, never over an earlier copy, so the next write cannot destroy what the user had in it.
    // With `expected`, only that file is moved: a file another writer renamed into place since it
    // was read stays. Answers the new path, or why there is none.
    static KVResult<std::string> moveAside(const std::string& path, const Identity* expected = nullptr);

    // Removes the aside files that writers killed before their rename left beside `path`; each is
    // a full copy of the data, and nothing else ever reads or removes them. Answers how many went.
    static int removeStaleAsideFiles(const std::string& path);
};
