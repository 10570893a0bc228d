#pragma once

#include <cstdint>
#include <optional>

// Who the credential service answers: only processes of its own user. The bus may admit other
// users (a system-wide or misconfigured session bus), and the passwords travel in the clear.
class TarvoCallerPolicy {
public:
    // `callerUid` is none when the bus could not say who is calling; such a caller is refused.
    static bool shouldAcceptCaller(std::optional<uint32_t> callerUid, uint32_t serviceUid);
};
