#pragma once

#include "logic/stores/KVManager.h"

#include <memory>
#include <string>

// The registry every site application of the user shares, ~/.Drevik/.update: bundle path to the
// runtime version it was built with, read by the creation tool to find applications to update.
class KVUpdateManager : public KVManager {
public:
    static KVUpdateManager& sharedManager();
    static std::string defaultPath();

    // `version` is what this application records for itself.
    KVUpdateManager(std::string path, std::string version);

    // Records the bundle under this application's version unless the path is already there (even
    // with another version). Several applications may register at once: the registry is re-read
    // and rewritten under an exclusive lock on a file beside it, so no entry is lost.
    void addUpdatePath(const std::string& bundlePath);

private:
    const std::string m_version;
};
