#pragma once

#include <chrono>
#include <optional>

// When the stores that change while the user browses are saved next. A save waits until the
// changes have paused for `quiet`, so a burst of changes (a page that changes its address many
// times, a window being dragged) gives one write; and it never waits longer than `latest` after
// the first change not yet saved, so changes that never pause are still written, and a killed
// process loses at most that long.
class KVSaveSchedule {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds defaultQuiet { 2000 };
    static constexpr std::chrono::milliseconds defaultLatest { 5000 };

    KVSaveSchedule(Clock::duration quiet = defaultQuiet, Clock::duration latest = defaultLatest);

    void changed(Clock::time_point now);
    // The changes so far are in the save just made (or are dropped).
    void saved();

    bool pending() const { return m_firstChange.has_value(); }
    // When the pending changes are to be saved; none without any.
    std::optional<Clock::time_point> dueAt() const;
    bool isDue(Clock::time_point now) const;

private:
    Clock::duration m_quiet;
    Clock::duration m_latest;
    std::optional<Clock::time_point> m_firstChange;
    Clock::time_point m_lastChange;
};
