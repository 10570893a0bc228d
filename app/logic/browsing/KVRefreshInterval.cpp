/*
 * Converts seconds to whole milliseconds, held between 1 and the largest unsigned value: 0.0002
 * rounds to 0 and becomes 1.
 */
#include "logic/browsing/KVRefreshInterval.h"

#include <cmath>
#include <limits>

std::optional<unsigned> KVRefreshInterval::timerMilliseconds(double seconds)
{
    // Written as a negation so that NaN, which compares false, also yields none.
    if (!(seconds > 0))
        return std::nullopt;
    constexpr double largest = std::numeric_limits<unsigned>::max();
    double milliseconds = std::round(seconds * 1000);
    if (milliseconds >= largest)
        return std::numeric_limits<unsigned>::max();
    return milliseconds < 1 ? 1u : static_cast<unsigned>(milliseconds);
}
