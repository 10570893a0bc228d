#include "engine/browsing/AdsContentBlockRefresh.h"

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
constexpr gsize readChunkSize = 64 * 1024;

// Everything one fetch needs, owned by the chain of callbacks until it ends; no caller object
// is reached, so the fetch may outlive whoever started it.
struct Fetch {
    KVGObjectRef<SoupSession> session;
    KVGObjectRef<SoupMessage> message;
    KVGObjectRef<GInputStream> body;
    std::string destination;
    std::string data;
    KVRuleListValidators validators;
    AdsContentBlockRefresh::OutcomeHandler handler;
    AdsContentBlockRefresh::Outcome outcome;
};

KVError errorFrom(const GError* error)
{
    return KVError { g_quark_to_string(error->domain), error->code, error->message };
}

void finish(std::unique_ptr<Fetch> fetch)
{
    if (fetch->body)
        g_input_stream_close(fetch->body.get(), nullptr, nullptr);
    if (fetch->handler)
        fetch->handler(fetch->outcome);
}

void fail(std::unique_ptr<Fetch> fetch, KVError error)
{
    fetch->outcome.error = std::move(error);
    finish(std::move(fetch));
}

void failTooLarge(std::unique_ptr<Fetch> fetch)
{
    fail(std::move(fetch), KVError { KVError::koveDomain, 0,
                                     "the rule list is larger than " + std::to_string(AdsContentBlockRefresh::largestListSize) + " bytes" });
}

// Written after the copy they describe: a copy without them is only fetched whole next time.
void keepValidators(const Fetch& fetch)
{
    const std::string path = AdsContentBlockRefresh::validatorsPath(fetch.destination);
    if (fetch.validators.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            g_warning("Ads block list validators not removed: %s", g_strerror(errno));
        return;
    }
    if (auto written = KVAtomicFile::write(path, fetch.validators.fileText()); !written)
        g_warning("Ads block list validators not saved: %s", written.error().description.c_str());
}

void writeList(std::unique_ptr<Fetch> fetch)
{
    if (!fetch->data.empty()) {
        std::string folder = fetch->destination.substr(0, fetch->destination.find_last_of('/'));
        KVResult<void> written = folder.empty() ? KVResult<void>() : KVFileManager::createFolder(folder);
        if (written)
            written = KVAtomicFile::write(fetch->destination, fetch->data);
        fetch->outcome.written = static_cast<bool>(written);
        // A failed write keeps the previous copy and is otherwise of no consequence.
        if (!fetch->outcome.written)
            g_warning("Ads block list not saved: %s", written.error().description.c_str());
        else
            keepValidators(*fetch);
    }
    finish(std::move(fetch));
}

void readNext(std::unique_ptr<Fetch> fetch);

void chunkRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    KVGError error;
    KVGBytes chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
    if (error) {
        fail(std::move(fetch), errorFrom(error.get()));
        return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) {
        writeList(std::move(fetch));
        return;
    }
    if (fetch->data.size() + size > AdsContentBlockRefresh::largestListSize) {
        failTooLarge(std::move(fetch));
        return;
    }
    fetch->data.append(bytes, size);
    readNext(std::move(fetch));
}

void readNext(std::unique_ptr<Fetch> fetch)
{
    GInputStream* body = fetch->body.get();
    g_input_stream_read_bytes_async(body, readChunkSize, G_PRIORITY_DEFAULT, nullptr, chunkRead, fetch.release());
}

void responseArrived(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    KVGError error;
    fetch->body = KVGObjectRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
    if (error) {
        fail(std::move(fetch), errorFrom(error.get()));
        return;
    }

    fetch->outcome.status = soup_message_get_status(fetch->message.get());
    if (fetch->outcome.status != SOUP_STATUS_OK) {
        finish(std::move(fetch));
        return;
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(fetch->message.get());
    const char* entityTag = soup_message_headers_get_one(headers, "ETag");
    const char* lastModified = soup_message_headers_get_one(headers, "Last-Modified");
    fetch->validators = KVRuleListValidators(entityTag ? entityTag : "", lastModified ? lastModified : "");
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
        && soup_message_headers_get_content_length(headers) > static_cast<goffset>(AdsContentBlockRefresh::largestListSize)) {
        failTooLarge(std::move(fetch));
        return;
    }
    readNext(std::move(fetch));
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
    std::string name = path.substr(path.find_last_of('/') + 1);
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
    if (outcome.error)
        completion(destination, outcome.error);
    else if (outcome.status == SOUP_STATUS_OK)
        completion(destination, std::nullopt);
}

} // namespace

void AdsContentBlockRefresh::loadFileAsyncWithUrl(const std::string& url, Completion completion)
{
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
    auto watch = std::make_shared<Watch>(Watch { {}, std::move(isBlocking), std::move(url), std::move(completion) });
    auto consider = [watch] {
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
    consider();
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
    auto fetch = std::make_unique<Fetch>();
    fetch->destination = destination;
    fetch->handler = std::move(handler);
    fetch->message = KVGObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
    if (!fetch->message) {
        // Answered from the main loop all the same, so no caller is called back before it returns.
        fetch->outcome.error = KVError { KVError::koveDomain, 0, "not an address to fetch: " + url };
        g_idle_add_once([](gpointer data) { finish(std::unique_ptr<Fetch>(static_cast<Fetch*>(data))); }, fetch.release());
        return;
    }
    // An unchanged list is answered "not modified": nothing is downloaded, written or compiled.
    struct stat status;
    bool copyExists = ::stat(destination.c_str(), &status) == 0;
    auto kept = KVAtomicFile::read(validatorsPath(destination));
    SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(fetch->message.get());
    for (const auto& [name, value] : KVRuleListValidators::fromFileText(kept.value_or("")).conditionalHeaders(copyExists))
        soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
    fetch->session = KVGObjectRef<SoupSession>::adopt(soup_session_new_with_options("timeout", timeoutSeconds, nullptr));
    SoupSession* session = fetch->session.get();
    SoupMessage* message = fetch->message.get();
    soup_session_send_async(session, message, G_PRIORITY_DEFAULT, nullptr, responseArrived, fetch.release());
}
