/*
 * Builds the amount text in steps: bytes alone, then bytes of the expected size, then speed and
 * time left, returning at the first step the input cannot support. Speed is the average over the
 * interval since the previous sample. Nothing is remembered between calls, so the result depends
 * on the input alone.
 */
#include "logic/downloads/KVDownloadProgressText.h"

#include "logic/base/KVGObjectRef.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace {

constexpr long secondsPerMinute = 60;
constexpr long secondsPerHour = 3600;
// Beyond this a count of hours would not fit in a long; no transfer is that slow on purpose.
constexpr double longestEstimate = 1e18;

std::string counted(long count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

} // namespace

std::string KVDownloadProgressText::byteCount(uint64_t bytes)
{
    KVGChars text(g_format_size(bytes));
    return text.get();
}

std::string KVDownloadProgressText::timeLeft(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 1)
        return {};
    seconds = std::min(seconds, longestEstimate);
    auto whole = static_cast<long>(std::floor(seconds));
    long hours = whole / secondsPerHour;
    // 7505 seconds give 2 hours and 5 minutes; the 5 seconds left over are dropped, because
    // seconds are shown only when there is no full hour.
    long minutes = (whole % secondsPerHour) / secondsPerMinute;
    long rest = whole % secondsPerMinute;
    if (hours >= 1)
        return "about " + counted(hours, "hour") + (minutes >= 1 ? ", " + counted(minutes, "minute") : "");
    if (minutes >= 1)
        return "about " + counted(minutes, "minute") + (rest >= 1 ? ", " + counted(rest, "second") : "");
    return "about " + counted(rest, "second");
}

KVDownloadProgressText::Amount KVDownloadProgressText::amount(const Input& input)
{
    if (input.ended)
        return { byteCount(input.downloaded), std::nullopt };

    // Without a previous sample the speed starts from here, so the first update shows none.
    bool hasSample = input.lastSampleTime && input.lastSampleBytes != 0;
    // Without a sample the previous count equals the current one, so the no-progress check below
    // returns before anything is divided.
    uint64_t previousBytes = hasSample ? input.lastSampleBytes : input.downloaded;
    double previousTime = hasSample ? *input.lastSampleTime : input.startTime;
    Sample sample { input.now, input.downloaded };

    if (input.expectedSize <= 0 || previousBytes >= static_cast<uint64_t>(input.expectedSize))
        return { byteCount(input.downloaded), sample };

    std::string ofSize = byteCount(input.downloaded) + " of " + byteCount(static_cast<uint64_t>(input.expectedSize));
    double elapsed = input.now - previousTime;
    // A count that went down (a transfer started over) is no progress either.
    if (input.downloaded <= previousBytes || elapsed <= 0)
        return { ofSize, sample };

    double rate = static_cast<double>(input.downloaded - previousBytes) / elapsed;
    // Subtracting as doubles lets a transfer past its expected size give a negative result, for
    // which timeLeft returns an empty text; unsigned arithmetic would wrap to a huge number.
    double remaining = (static_cast<double>(input.expectedSize) - static_cast<double>(input.downloaded)) / rate;
    std::string text = ofSize + " (" + byteCount(static_cast<uint64_t>(std::llround(rate))) + "/s)";
    if (std::string left = timeLeft(remaining); !left.empty())
        text += " \xE2\x80\x94 " + left;
    return { text, sample };
}
