/*
 * Sends one HTTP request on a session of its own and collects the answer in memory up to a given
 * size, then reports through a single callback. Control passes from responseArrived() to a loop of
 * readNext() and chunkRead(), and each path ends in finish(), directly or through fail(). The
 * Fetch object is released into each asynchronous call as its user data and taken back first thing
 * in the callback, so it has one owner at a time.
 */
#include "logic/base/KVBoundedFetch.h"

#include <memory>

namespace {

constexpr gsize readChunkSize = 64 * 1024;

// Everything one fetch needs, owned by the chain of callbacks until it ends.
struct Fetch {
    KVGObjectRef<SoupSession> session;
    KVGObjectRef<GInputStream> body;
    size_t largestBody = 0;
    KVBoundedFetch::Result result;
    KVBoundedFetch::Done done;
};

KVError errorFrom(const GError* error)
{
    return KVError { g_quark_to_string(error->domain), error->code, error->message };
}

void finish(std::unique_ptr<Fetch> fetch)
{
    // There is no stream when sending failed or there was no message to send.
    if (fetch->body)
        g_input_stream_close(fetch->body.get(), nullptr, nullptr);
    fetch->done(std::move(fetch->result));
}

void fail(std::unique_ptr<Fetch> fetch, KVError error)
{
    fetch->result.error = std::move(error);
    // Drops what was read so far, so an error never comes with part of a body.
    fetch->result.body.clear();
    finish(std::move(fetch));
}

void failTooLarge(std::unique_ptr<Fetch> fetch)
{
    fetch->result.tooLarge = true;
    // Copied first, because `fetch` may already be moved from when the message text is built.
    size_t bound = fetch->largestBody;
    fail(std::move(fetch), KVError::because("the answer is larger than " + std::to_string(bound) + " bytes"));
}

void readNext(std::unique_ptr<Fetch> fetch);

void chunkRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    KVGError error;
    KVGBytes chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
    if (error || !chunk) {
        fail(std::move(fetch), error ? errorFrom(error.get()) : KVError::because("the answer could not be read"));
        return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    // An empty chunk marks the end of the stream, so an answer without content ends here as a
    // success.
    if (size == 0) {
        finish(std::move(fetch));
        return;
    }
    // The bound itself is still allowed: with 524288 bytes, eight full chunks of 65536 fit
    // exactly, and one byte more fails before it is appended.
    if (fetch->result.body.size() + size > fetch->largestBody) {
        failTooLarge(std::move(fetch));
        return;
    }
    fetch->result.body.append(bytes, size);
    readNext(std::move(fetch));
}

void readNext(std::unique_ptr<Fetch> fetch)
{
    // Fetched before the call, since release() may empty `fetch` before the other arguments are
    // read.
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
    SoupMessage* message = fetch->result.message.get();
    fetch->result.status = soup_message_get_status(message);
    // Any other status is not an error here: the result carries the status with an empty body, so
    // the caller has to check it.
    if (fetch->result.status != SOUP_STATUS_OK) {
        finish(std::move(fetch));
        return;
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    // A declared length over the bound is refused before any of the body is read; an answer
    // without one is caught by the count in chunkRead().
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
        && soup_message_headers_get_content_length(headers) > static_cast<goffset>(fetch->largestBody)) {
        failTooLarge(std::move(fetch));
        return;
    }
    readNext(std::move(fetch));
}

} // namespace

void KVBoundedFetch::fetch(KVGObjectRef<SoupMessage> message, unsigned timeoutSeconds, size_t largestBody, Done done)
{
    auto fetch = std::make_unique<Fetch>();
    fetch->largestBody = largestBody;
    fetch->done = std::move(done);
    fetch->result.message = std::move(message);
    if (!fetch->result.message) {
        fetch->result.error = KVError::because("no address to fetch");
        // Reported from the main loop, so `done` does not run before this function returns, just
        // as with a real request.
        g_idle_add_once([](gpointer data) { finish(std::unique_ptr<Fetch>(static_cast<Fetch*>(data))); }, fetch.release());
        return;
    }
    // The timeout limits each wait on the connection, not the fetch as a whole.
    fetch->session = KVGObjectRef<SoupSession>::adopt(soup_session_new_with_options("timeout", timeoutSeconds, nullptr));
    SoupSession* session = fetch->session.get();
    SoupMessage* request = fetch->result.message.get();
    soup_session_send_async(session, request, G_PRIORITY_DEFAULT, nullptr, responseArrived, fetch.release());
}
