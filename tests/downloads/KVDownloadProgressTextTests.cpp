/*
 * Checks the two texts that describe a download's progress: the time left, and the amount line
 * with its size, speed and estimate. The current time and the previous speed sample are passed in,
 * so no test depends on a clock. Besides its text, amount returns the sample to hand in at the
 * next update, or none once the download has ended. The estimates in the amount table follow the
 * rules that the timeLeft table sets out.
 */
#include "logic/downloads/KVDownloadProgressText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using Amount = KVDownloadProgressText::Amount;
using Input = KVDownloadProgressText::Input;
using Sample = KVDownloadProgressText::Sample;

// The desktop's size texts keep number and unit together with a no-break space.
#define NBSP "\xC2\xA0"
// A macro, because neighbouring string literals are joined by the compiler, which would not work
// with a constant between them.
#define DASH "\xE2\x80\x94"

// With now fixed at 110, sample times of 105, 108 and 109 lie 5, 2 and 1 seconds back.
constexpr double start = 100;
constexpr double now = 110;

// An empty sampleTime stands for a first update, and an expectedSize of -1 for a size the server
// did not tell.
Input running(uint64_t downloaded, int64_t expectedSize, std::optional<double> sampleTime, uint64_t sampleBytes)
{
    Input input;
    input.downloaded = downloaded;
    input.expectedSize = expectedSize;
    input.lastSampleTime = sampleTime;
    input.lastSampleBytes = sampleBytes;
    input.startTime = start;
    input.now = now;
    return input;
}

} // namespace

TEST(KVDownloadProgressText, TimeLeftShowsTheTwoLargestUnitsWithoutSecondsBesideHours)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // The bound is tested on the exact value but the text rounds down: 1 gives nothing, 1.5 gives
    // "1 second". 3659 is one hour and 59 seconds, and the seconds are dropped beside the hour.
    // Hours are the largest unit, so two days read as 48 hours.
    const Case cases[] = {
        { 0, "" },
        { 1, "" },
        { -30, "" },
        { std::nan(""), "" },
        { std::numeric_limits<double>::infinity(), "" },
        { 1.5, "about 1 second" },
        { 2, "about 2 seconds" },
        { 59.9, "about 59 seconds" },
        { 60, "about 1 minute" },
        { 61, "about 1 minute, 1 second" },
        { 125, "about 2 minutes, 5 seconds" },
        { 3599, "about 59 minutes, 59 seconds" },
        { 3600, "about 1 hour" },
        { 3659, "about 1 hour" },
        { 3661, "about 1 hour, 1 minute" },
        { 7320, "about 2 hours, 2 minutes" },
        { 172800, "about 48 hours" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.seconds);
        EXPECT_EQ(KVDownloadProgressText::timeLeft(testCase.seconds), testCase.text);
    }
    // An absurd estimate still gives a text, not an overflow.
    EXPECT_EQ(KVDownloadProgressText::timeLeft(1e30).rfind("about ", 0), 0u);
}

TEST(KVDownloadProgressText, TheAmountLineShowsWhatIsKnownAndTakesANewSample)
{
    // Has a usable sample, 500 bytes in one second, so the missing speed in the expected text is
    // due to the ended flag alone.
    Input ended = running(1500, 3000, 109, 1000);
    ended.ended = true;
    struct Case {
        const char* what;
        Input input;
        Amount amount;
    };
    // Speed is the bytes since the sample divided by the seconds since it. In "minutes left" that
    // is 100000 bytes in 2 seconds, 50 kB/s; the missing 98900000 bytes then need 1978 seconds, or
    // 32 minutes and 58 seconds. In "hours left" 3700000 bytes at 1 kB/s need 3700 seconds, whose
    // last 40 are not shown. When the count passes the announced size, the time left would be
    // negative and is omitted.
    const Case cases[] = {
        { "ended: the bytes, no sample", ended, { "1.5" NBSP "kB", std::nullopt } },
        { "first update: no speed yet", running(500000, 2000000, std::nullopt, 0), { "500.0" NBSP "kB of 2.0" NBSP "MB", Sample { now, 500000 } } },
        { "a sample of no bytes counts as none", running(500000, 2000000, 105, 0), { "500.0" NBSP "kB of 2.0" NBSP "MB", Sample { now, 500000 } } },
        { "unknown size", running(5000, -1, 105, 1000), { "5.0" NBSP "kB", Sample { now, 5000 } } },
        { "size zero", running(5000, 0, 105, 1000), { "5.0" NBSP "kB", Sample { now, 5000 } } },
        { "the sample already reached the size", running(1000, 1000, 105, 1000), { "1.0" NBSP "kB", Sample { now, 1000 } } },
        { "no bytes since the sample", running(500000, 2000000, 109, 500000), { "500.0" NBSP "kB of 2.0" NBSP "MB", Sample { now, 500000 } } },
        { "no time since the sample", running(600000, 2000000, now, 500000), { "600.0" NBSP "kB of 2.0" NBSP "MB", Sample { now, 600000 } } },
        { "the count went down", running(1000, 10000, 109, 5000), { "1.0" NBSP "kB of 10.0" NBSP "kB", Sample { now, 1000 } } },
        { "one second left: no time text", running(1500000, 2000000, 109, 1000000),
          { "1.5" NBSP "MB of 2.0" NBSP "MB (500.0" NBSP "kB/s)", Sample { now, 1500000 } } },
        { "minutes left", running(1100000, 100000000, 108, 1000000),
          { "1.1" NBSP "MB of 100.0" NBSP "MB (50.0" NBSP "kB/s) " DASH " about 32 minutes, 58 seconds", Sample { now, 1100000 } } },
        { "hours left", running(2000, 3702000, 109, 1000),
          { "2.0" NBSP "kB of 3.7" NBSP "MB (1.0" NBSP "kB/s) " DASH " about 1 hour, 1 minute", Sample { now, 2000 } } },
        { "more bytes than the server announced", running(1500, 1000, 109, 900),
          { "1.5" NBSP "kB of 1.0" NBSP "kB (600 bytes/s)", Sample { now, 1500 } } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        Amount amount = KVDownloadProgressText::amount(testCase.input);
        EXPECT_EQ(amount.text, testCase.amount.text);
        EXPECT_EQ(amount.sample, testCase.amount.sample);
    }
}
