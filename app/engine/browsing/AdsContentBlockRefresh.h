#pragma once

#include "logic/base/KVError.h"
#include "logic/base/KVNotificationCenter.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// Fetches the published ad-blocking rule list and says where the downloaded copy lives. Class
// operations only. The fetch runs on the calling thread's main context; its answer comes there.
class AdsContentBlockRefresh {
public:
    // The list's address is a user default, so it can be pointed elsewhere without a new build.
    static constexpr const char* refreshURLDefaultsKey = "AdsContentBlockRefreshURL";
    // EasyList, as eyeo publishes it converted to WebKit's content-blocker format.
    static constexpr const char* defaultRefreshURL = "https://easylist-downloads.adblockplus.org/easylist_content_blocker.json";
    static constexpr unsigned timeoutSeconds = 60;
    // Published lists stay well below this; an answer beyond it is not a rule list the engine
    // could compile in reasonable time, and is refused rather than held in memory.
    static constexpr size_t largestListSize = 32 * 1024 * 1024;

    using Completion = std::function<void(const std::optional<std::string>& path, const std::optional<KVError>& error)>;

    // What became of one fetch, whatever the answer.
    struct Outcome {
        unsigned status = 0; // the HTTP status; 0 when no answer came
        bool written = false;
        std::optional<KVError> error;
    };
    using OutcomeHandler = std::function<void(const Outcome&)>;

    // The address, read once from the user defaults (or the default list) and fixed for the process.
    static std::string refreshURL();
    // The downloaded copy: the application's caches folder joined with the last path component of
    // `refreshURL`.
    static std::string destinationUrl();
    static bool isDownloadedFileExist();
    // Where the validators of the copy at `destination` are kept.
    static std::string validatorsPath(const std::string& destination);

    // GET `url` with a 60 second timeout, conditional on the validators kept beside a copy that is
    // on disk; a 304 ends like any other answer but 200. An error (the list too large included) hands the
    // completion `destinationUrl` and the error, writing nothing; an answer other than 200 ends
    // silently; a 200 writes its data, when there is any, atomically to `destinationUrl` and hands
    // the completion the path and no error.
    static void loadFileAsyncWithUrl(const std::string& url, Completion completion);

    // Runs `loadFileAsyncWithUrl` with `url` only while blocking is on: at once when `isBlocking`
    // answers true, otherwise the first time a "blockAds" broadcast finds it on; once per launch,
    // unless the list could not be reached, when the next broadcast that finds blocking on tries
    // again. Watching ends with the observation; a fetch under way still completes.
    [[nodiscard]] static KVNotificationCenter::Observation refreshWhileBlocking(std::function<bool()> isBlocking, std::string url,
                                                                                Completion completion);

    // The completion start-up gives the fetch: a list that could not be fetched is one warning
    // line (offline is an expected state, and the previous copy or the application's own list
    // serves), a fetched one is a debug line.
    static void logStatus(const std::optional<std::string>& path, const std::optional<KVError>& error);

    // The same fetch towards any destination, reporting every end, the silent ones included. A
    // written copy gets its answer's ETag and Last-Modified kept beside it (`validatorsPath`).
    static void fetchListToPath(const std::string& url, const std::string& destination, OutcomeHandler handler);

    // The file name the last path component of `url` gives, or a fixed one when it has none.
    static std::string fileNameForUrl(const std::string& url);
};
