#pragma once

#include <cstdint>

// Why a vault operation failed.
struct KeychainError {
    enum class Code {
        // The URL names no site (no host or no scheme); `status` is always 0.
        unhandledError,
        // A password lookup found no record for the user on the site.
        noPassword,
    };

    Code code = Code::unhandledError;
    int32_t status = 0;

    bool operator==(const KeychainError&) const = default;
};
