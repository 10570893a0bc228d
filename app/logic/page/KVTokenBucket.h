#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// A rate limit that lets a burst through at once and then one event per interval. The caller
// passes the time in, so the limit never reads a clock itself; time that seems to run backwards
// counts as none passed.
class KVTokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    struct Verdict {
        bool allowed = false;
        // Allowed: how many were dropped in a row just before this one (0 when none).
        // Dropped: how many in a row so far, this one included.
        uint64_t droppedInARow = 0;
        bool operator==(const Verdict&) const = default;
    };

    KVTokenBucket(unsigned burst, Clock::duration interval);

    Verdict take(Clock::time_point now);

    // How many were dropped since the last one allowed.
    uint64_t droppedInARow() const { return m_droppedInARow; }

private:
    void refill(Clock::time_point now);

    unsigned m_burst;
    Clock::duration m_interval;
    unsigned m_tokens;
    std::optional<Clock::time_point> m_lastRefill;
    uint64_t m_droppedInARow = 0;
};
