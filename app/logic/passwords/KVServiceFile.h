#pragma once

#include "logic/base/KVError.h"

#include <optional>
#include <string>

// The session bus's activation file for the credential service. The creation tool writes it; the
// runtime rewrites it at start when it is missing or names a binary that no longer exists (the
// bundle was moved or deleted), so the first request can still start the service.
class KVServiceFile {
public:
    static constexpr char serviceName[] = "com.Drevik.tarvohelper";
    static constexpr char group[] = "D-BUS Service";

    // $XDG_DATA_HOME/dbus-1/services/com.Drevik.tarvohelper.service
    static std::string path();

    static std::string contentsForHelper(const std::string& helperPath);
    // The executable that `contents` starts for our service name; none when it names none.
    static std::optional<std::string> helperNamedBy(const std::string& contents);

    // Leaves a file that starts an existing binary alone, and otherwise writes one that starts
    // `helperPath`. Succeeds when the file now starts an existing binary; fails (with the reason)
    // when `helperPath` itself cannot be started or the file cannot be written.
    static KVResult<void> ensureServiceFile(const std::string& helperPath);

    // The TarvoHelper beside the running executable, as a bundle and the build tree lay them out.
    static std::string helperBesideExecutable();
};
