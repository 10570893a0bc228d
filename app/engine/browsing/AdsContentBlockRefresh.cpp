/*
 * Downloads the ad-blocking rule list into the caches folder and keeps the answer's validators in
 * a second file beside it. Both public ways in, a single load and a load tied to the blocking
 * setting, go through `fetchListToPath`, which makes the request conditional, writes a good answer
 * and reports an Outcome. `complete` then turns that Outcome into the caller's completion, or into
 * silence. Nothing here blocks on the network; results arrive in callbacks, so state they need is
 * captured by value or shared.
 */
#include "engine/browsing/AdsContentBlockRefresh.h"

#include "logic/base/KVBoundedFetch.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVRuleListFetchSchedule.h"
#include "logic/browsing/KVRuleListValidators.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <glib.h>
#include <libsoup/soup.h>
#include <memory>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* fallbackFileName = "AdsContentBlockRules.json";

// Written after the copy they describe: a copy without them is only fetched whole next time.
void keepValidators(const std::string& destination, const KVRuleListValidators& validators)
{
    const std::string path = AdsContentBlockRefresh::validatorsPath(destination);
    // An answer without validators must also remove the old file: its values describe the replaced
    // list, and sending them could bring a 304 for content that is no longer on disk. ENOENT only
    // means there was nothing to remove.
    if (validators.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            g_warning("Ads block list validators not removed: %s", g_strerror(errno));
        return;
    }
    if (auto written = KVAtomicFile::write(path, validators.fileText()); !written)
        g_warning("Ads block list validators not saved: %s", written.error().description.c_str());
}

// Whether the list was written; a failed write keeps the previous copy and is otherwise of no
// consequence.
bool writeList(const std::string& destination, const std::string& list, const KVRuleListValidators& validators)
{
    std::string folder = destination.substr(0, destination.find_last_of('/'));
    // A destination directly under the root, such as "/a.json", leaves an empty folder name; there
    // is nothing to create, so the default result stands for success.
    KVResult<void> written = folder.empty() ? KVResult<void>() : KVFileManager::createFolder(folder);
    if (written)
        written = KVAtomicFile::write(destination, list);
    // Covers both a folder that could not be made and a failed write. Returning here leaves the
    // old validators beside the old list, so the pair still matches.
    if (!written) {
        g_warning("Ads block list not saved: %s", written.error().description.c_str());
        return false;
    }
    keepValidators(destination, validators);
    return true;
}

KVRuleListValidators validatorsOf(SoupMessage* message)
{
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    // A header the server did not send comes back as null and is passed on as an empty string.
    const char* entityTag = soup_message_headers_get_one(headers, "ETag");
    const char* lastModified = soup_message_headers_get_one(headers, "Last-Modified");
    return KVRuleListValidators(entityTag ? entityTag : "", lastModified ? lastModified : "");
}

} // namespace

std::string AdsContentBlockRefresh::refreshURL()
{
    static const std::string url = KVUserDefaults::standardUserDefaults().stringForKey(refreshURLDefaultsKey).value_or(defaultRefreshURL);
    return url;
}

std::string AdsContentBlockRefresh::fileNameForUrl(const std::string& url)
{
    KVGUri uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return fallbackFileName;
    std::string path = g_uri_get_path(uri.get());
    // For the path "/lists/a.json" the last slash is at 6, so the name starts at 7: "a.json".
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name; a trailing slash gives
    // an empty name and so the fallback.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // The name is joined to the caches folder, so it must stay a single component. An escaped
    // slash left in it makes the unescaping return null, and "." and ".." would name folders; all
    // of them get the fallback name.
    KVGChars unescaped(g_uri_unescape_string(name.c_str(), "/"));
    if (!unescaped || !unescaped.get()[0] || std::string(unescaped.get()) == "." || std::string(unescaped.get()) == "..")
        return fallbackFileName;
    return unescaped.get();
}

std::string AdsContentBlockRefresh::destinationUrl()
{
    return KVFileManager::cachesPathForBundleIdentifier(KVBundle::mainBundle().bundleIdentifier()) + "/"
        + fileNameForUrl(refreshURL());
}

std::string AdsContentBlockRefresh::validatorsPath(const std::string& destination)
{
    return destination + ".validators";
}

bool AdsContentBlockRefresh::isDownloadedFileExist()
{
    struct stat status;
    return ::stat(destinationUrl().c_str(), &status) == 0;
}

namespace {

// An error hands the completion the destination and the error; an answer other than 200 ends
// without a word.
void complete(const AdsContentBlockRefresh::Completion& completion, const std::string& destination,
              const AdsContentBlockRefresh::Outcome& outcome)
{
    if (!completion)
        return;
    // The error is looked at first, so an Outcome with both an error and status 200 is reported as
    // failed. A 200 with an empty body still hands over the path, though nothing was written.
    if (outcome.error)
        completion(destination, outcome.error);
    else if (outcome.status == SOUP_STATUS_OK)
        completion(destination, std::nullopt);
}

} // namespace

void AdsContentBlockRefresh::loadFileAsyncWithUrl(const std::string& url, Completion completion)
{
    // The file name follows `refreshURL`, not `url`: a list loaded from another address lands in
    // the same file, where `isDownloadedFileExist` looks.
    std::string destination = destinationUrl();
    fetchListToPath(url, destination, [destination, completion = std::move(completion)](const Outcome& outcome) {
        complete(completion, destination, outcome);
    });
}

KVNotificationCenter::Observation AdsContentBlockRefresh::refreshWhileBlocking(std::function<bool()> isBlocking, std::string url,
                                                                               Completion completion)
{
    // Shared with the fetch under way, which may end after the watching has.
    struct Watch {
        KVRuleListFetchSchedule schedule;
        std::function<bool()> isBlocking;
        std::string url;
        Completion completion;
    };
    // The observer and each fetch handler hold their own reference, so the schedule and the
    // completion last until the later of them is gone.
    auto watch = std::make_shared<Watch>(Watch { {}, std::move(isBlocking), std::move(url), std::move(completion) });
    auto consider = [watch] {
        // An empty `isBlocking` counts as blocking off. The schedule sees every reading of the
        // setting and decides whether a fetch is due.
        if (!watch->schedule.blockingIs(watch->isBlocking && watch->isBlocking()))
            return;
        std::string destination = destinationUrl();
        fetchListToPath(watch->url, destination, [watch, destination](const Outcome& outcome) {
            // Any answer, a 404 included, shows the list's server was reached.
            watch->schedule.fetchEnded(outcome.status != 0);
            complete(watch->completion, destination, outcome);
        });
    };
    // The broadcast's state repeats the setting; the setting itself is what counts, as for the
    // web views that install the list.
    auto observation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::blockAds, [consider](const KVSettingSwitch&) { consider(); });
    // The first look runs through the same path as the broadcasts, so one schedule governs both
    // and the list is not fetched twice for a setting that was already on.
    consider();
    // The caller must keep this: letting go of it ends the watching.
    return observation;
}

void AdsContentBlockRefresh::logStatus(const std::optional<std::string>& path, const std::optional<KVError>& error)
{
    if (error)
        g_warning("Ads block list not fetched, the previous copy or the application's own list serves: %s", error->description.c_str());
    else
        g_debug("Ads block content status: %s", path ? path->c_str() : "(null)");
}

void AdsContentBlockRefresh::fetchListToPath(const std::string& url, const std::string& destination, OutcomeHandler handler)
{
    // Null when the address cannot be parsed. The null message is still passed to the fetch, so
    // the handler hears of it through the same callback as any other end.
    auto message = KVGObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
    if (message) {
        // An unchanged list is answered "not modified": nothing is downloaded, written or compiled.
        struct stat status;
        // Validators count only while the list itself is on disk. If the list was deleted but its
        // validators remained, a 304 would leave the application with no copy at all.
        bool copyExists = ::stat(destination.c_str(), &status) == 0;
        // A missing or unreadable validators file reads as empty text, which makes the request a
        // plain one.
        auto kept = KVAtomicFile::read(validatorsPath(destination));
        SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message.get());
        for (const auto& [name, value] : KVRuleListValidators::fromFileText(kept.value_or("")).conditionalHeaders(copyExists))
            soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
    }
    KVBoundedFetch::fetch(std::move(message), timeoutSeconds, largestListSize,
                          [url, destination, handler = std::move(handler)](KVBoundedFetch::Result result) {
        Outcome outcome;
        // Kept beside any error, because the schedule in `refreshWhileBlocking` judges by the
        // status alone whether the server was reached.
        outcome.status = result.status;
        // The checks run from no request at all, through an oversized answer, to other errors;
        // only then may a 200 with a body replace the copy. A 304, a 404 or an empty 200 sets no
        // error and leaves `written` false and the files as they are.
        if (!result.message)
            outcome.error = KVError::because("not an address to fetch: " + url);
        else if (result.tooLarge)
            outcome.error = KVError::because("the rule list is larger than " + std::to_string(largestListSize) + " bytes");
        else if (result.error)
            outcome.error = std::move(result.error);
        else if (outcome.status == SOUP_STATUS_OK && !result.body.empty())
            outcome.written = writeList(destination, result.body, validatorsOf(result.message.get()));
        if (handler)
            handler(outcome);
    });
}
