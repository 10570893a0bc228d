/*
 * Drives the token bucket with made-up times instead of a real clock, so hours of waiting cost
 * nothing and each boundary can be hit to the millisecond. Each step asks for one token and
 * compares the whole verdict: whether it passed, and how many were dropped in a row. The bucket
 * keeps state between calls, so steps run in order and every row starts with a new one.
 */
#include "logic/page/KVTokenBucket.h"
#include "logic/page/KVWebNotification.h"

#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = KVTokenBucket::Clock;
using Verdict = KVTokenBucket::Verdict;

struct Step {
    std::chrono::milliseconds at; // since the start
    Verdict expected;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

// On a pass the number is the count of drops just ended; on a refusal it includes the current
// drop.
constexpr Verdict allowed(uint64_t droppedBefore = 0) { return { true, droppedBefore }; }
constexpr Verdict dropped(uint64_t inARow) { return { false, inARow }; }

} // namespace

// In the third row the token due at 2000 ms is spent at 3000 ms and the spare 1000 ms is kept, so
// the next is due at 4000, not 5000. In the last row the step back to 0 ms restarts the wait
// there, which makes 2000 ms the next pass.
TEST(KVTokenBucket, LetsABurstThroughThenOnePerInterval)
{
    // The limit notifications of one view have: five at once, then one every two seconds.
    const Case cases[] = {
        { "five at once pass, the sixth and seventh are dropped",
          { { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() },
            { 0ms, dropped(1) }, { 1ms, dropped(2) } } },
        { "one token comes back after a whole interval, not before",
          { { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() },
            { 1999ms, dropped(1) }, { 2000ms, allowed(1) }, { 2001ms, dropped(1) }, { 3999ms, dropped(2) }, { 4000ms, allowed(2) } } },
        { "a part interval waited counts towards the next token",
          { { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() },
            { 3000ms, allowed() }, { 3500ms, dropped(1) }, { 4000ms, allowed(1) } } },
        { "a long quiet time refills the burst and no more",
          { { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() }, { 0ms, allowed() },
            { 60000ms, allowed() }, { 60000ms, allowed() }, { 60000ms, allowed() }, { 60000ms, allowed() }, { 60000ms, allowed() },
            { 60000ms, dropped(1) } } },
        { "a full bucket earns nothing: the wait starts with the first one spent",
          { { 0ms, allowed() }, { 10000ms, allowed() }, { 10000ms, allowed() }, { 10000ms, allowed() }, { 10000ms, allowed() },
            { 10000ms, allowed() }, { 11999ms, dropped(1) }, { 12000ms, allowed(1) } } },
        { "time running backwards gives nothing back",
          { { 5000ms, allowed() }, { 5000ms, allowed() }, { 5000ms, allowed() }, { 5000ms, allowed() }, { 5000ms, allowed() },
            { 0ms, dropped(1) }, { 1999ms, dropped(2) }, { 2000ms, allowed(2) } } },
    };
    const Clock::time_point start {};
    for (const auto& testCase : cases) {
        KVTokenBucket bucket(KVWebNotification::burstPerView, KVWebNotification::intervalPerView);
        for (size_t i = 0; i < testCase.steps.size(); ++i) {
            const Step& step = testCase.steps[i];
            EXPECT_EQ(bucket.take(start + step.at), step.expected) << testCase.what << ", step " << i << " at " << step.at.count() << " ms";
        }
    }
}

TEST(KVTokenBucket, CountsWhatItDropsUntilOneIsAllowedAgain)
{
    const Clock::time_point start {};
    KVTokenBucket bucket(1, 2s);
    EXPECT_TRUE(bucket.take(start).allowed);
    // The attempts run from 0 to 999 ms, inside the two-second interval. Refused attempts do not
    // push the refill back: the token still arrives two seconds after the first take.
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(bucket.take(start + 1ms * i).allowed);
    EXPECT_EQ(bucket.droppedInARow(), 1000u);
    // The pass reports the 1000 drops once and clears the counter.
    EXPECT_EQ(bucket.take(start + 2s), allowed(1000));
    EXPECT_EQ(bucket.droppedInARow(), 0u);
}
