/*
 * Checks how a refresh interval in seconds becomes a timer period in milliseconds, with no period
 * for zero, negative or NaN input.
 */
#include "logic/browsing/KVRefreshInterval.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

TEST(KVRefreshInterval, TheTimerPeriodStaysWithinWhatTheTimerCanCount)
{
    constexpr unsigned largest = std::numeric_limits<unsigned>::max();
    struct Row {
        double seconds;
        std::optional<unsigned> milliseconds;
    };
    // 0.0001 s is a tenth of a millisecond and still gives 1, not 0. 4294967.295 s is exactly the
    // largest 32-bit count, and the larger inputs stay there.
    const Row rows[] = {
        { 0, std::nullopt },
        { -5, std::nullopt },
        { std::nan(""), std::nullopt },
        { 0.0001, 1 },
        { 1, 1000 },
        { 30, 30000 },
        { 4294967.295, largest },
        { 1e12, largest },
        { std::numeric_limits<double>::max(), largest },
        { std::numeric_limits<double>::infinity(), largest },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(KVRefreshInterval::timerMilliseconds(row.seconds), row.milliseconds);
    }
}
