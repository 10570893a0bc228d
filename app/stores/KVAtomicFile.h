#pragma once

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

    // Fails with a readable reason in `error` (when given); the target is then left untouched.
    static bool write(const std::string& path, std::string_view bytes, mode_t mode = defaultMode,
                      std::string* error = nullptr);

    // None when the file cannot be read; an existing empty file answers "".
    static std::optional<std::string> read(const std::string& path, std::string* error = nullptr);
};
