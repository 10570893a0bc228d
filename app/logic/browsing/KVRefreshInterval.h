#pragma once

#include <optional>

// The page reload timer's period for the site's refresh interval in seconds: none (no timer) for
// zero, a negative value or no number; at least one millisecond; and no more than the timer can
// count, so an interval typed as a long row of digits does not wrap round into a reload storm.
class KVRefreshInterval {
public:
    static std::optional<unsigned> timerMilliseconds(double seconds);
};
