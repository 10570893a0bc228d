#pragma once

#include "KVCreationOptions.h"

#include <string>

// Builds one site application: the bundle folder, then its settings, desktop entry and service
// file. The bundle is assembled in a hidden folder beside its destination and renamed into place
// in one step, so a failed run leaves no half-built application behind.
class KVBundleBuilder {
public:
    struct Result {
        enum class Status {
            created,
            // The request itself was wrong (unreadable icon, bundle already there, ...).
            refused,
            // The request was fine but the file system let us down.
            failed,
        };
        Status status;
        std::string bundlePath;
        std::string message;
    };

    explicit KVBundleBuilder(KVCreationOptions options);

    Result build();

private:
    struct Inputs;

    Inputs gatherInputs() const;
    void fillStagingFolder(const std::string& staging, const Inputs& inputs) const;
    void moveIntoPlace(const std::string& staging) const;

    const KVCreationOptions m_options;
    std::string m_destination;
    std::string m_bundlePath;
    std::string m_uniqueID;
};
