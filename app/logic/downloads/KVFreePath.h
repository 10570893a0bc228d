#pragma once

#include "logic/base/KVError.h"

#include <functional>
#include <string>

// A target path no download will overwrite: the path itself when nothing uses it, otherwise the
// first free "report (1).pdf", "report (2).pdf", … beside it. What counts as used (a file on disk, a
// download already headed there) is asked through `isTaken`, so the rule can be tried without files.
class KVFreePath {
public:
    using IsTaken = std::function<bool(const std::string& path)>;

    // Past this number the folder is taken to be hostile or broken rather than busy.
    static constexpr long largestNumber = 9999;

    static KVResult<std::string> substitute(const std::string& path, const IsTaken& isTaken);

    // The same with the disk asked first, then `isQueued` (the paths of the queue's operations).
    static KVResult<std::string> substituteOnDisk(const std::string& path, const IsTaken& isQueued);

    // Anything at the path counts, a dangling symbolic link included: writing there would follow it.
    static bool existsOnDisk(const std::string& path);
};
