#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The amount line of a row in the downloads list: bytes so far, of how many, at what speed and for
// about how long still. The speed is measured between two samples the row keeps (bytes and time of
// the last update), so the caller hands in the previous sample and stores the new one. Times are
// seconds on a monotonic clock.
class KVDownloadProgressText {
public:
    struct Input {
        // Finished, failed or cancelled: only the bytes are shown.
        bool ended = false;
        uint64_t downloaded = 0;
        // -1 when the server did not say.
        int64_t expectedSize = -1;
        // The row's previous sample; none before the first update.
        std::optional<double> lastSampleTime;
        uint64_t lastSampleBytes = 0;
        double startTime = 0;
        double now = 0;
    };

    struct Sample {
        double time = 0;
        uint64_t bytes = 0;
        bool operator==(const Sample&) const = default;
    };

    struct Amount {
        std::string text;
        // The sample to keep for the next update; none for an ended download, which takes none.
        std::optional<Sample> sample;
        bool operator==(const Amount&) const = default;
    };

    static Amount amount(const Input& input);

    // "about 2 hours, 5 minutes", "about 1 minute, 1 second", "about 3 seconds"; empty for one
    // second or less, and for an estimate that is no number.
    static std::string timeLeft(double seconds);

    // Bytes as the desktop writes file sizes ("1.5 kB", "2.0 MB", "500 bytes").
    static std::string byteCount(uint64_t bytes);
};
