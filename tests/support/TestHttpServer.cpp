/*
 * Runs a libsoup server on a thread with its own GMainContext, while the test's thread registers
 * handlers and looks at what arrived. The constructor starts the thread and blocks on a promise
 * until serve() listens or has failed. A request is recorded, answered by a handler or a file, cut
 * to its byte range, written, and then perhaps held back or broken off. Handlers and recorded
 * requests are shared between the threads under one mutex; the libsoup objects and the held-back
 * timeouts belong to the server thread. The destructor posts a quit to that thread's loop and
 * joins it.
 */
#include "TestHttpServer.h"

#include "logic/base/KVGObjectRef.h"

#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct MainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

// Changes ASCII letters only, whatever the locale, so UTF-8 bytes pass through untouched.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return text;
}

// Strips spaces and tabs, no other white space. For " a b " first is 1 and the last match is 3, so
// 3 characters are kept.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// lowerName must already be lower-case. The search is linear because the map's keys keep the
// spelling a handler gave them. The result points into the map and is good only while that entry
// stays.
const std::string* findHeader(const std::map<std::string, std::string>& headers, const std::string& lowerName)
{
    for (const auto& [name, value] : headers) {
        if (lowerCase(name) == lowerName)
            return &value;
    }
    return nullptr;
}

TestHttpResponse plainResponse(int status, std::string body)
{
    TestHttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::move(body);
    return response;
}

std::string contentTypeForFile(const fs::path& file)
{
    static const std::map<std::string, std::string> types = {
        { ".html", "text/html; charset=utf-8" },
        { ".htm", "text/html; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".json", "application/json" },
        { ".txt", "text/plain; charset=utf-8" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".ico", "image/x-icon" },
        { ".svg", "image/svg+xml" },
        { ".pdf", "application/pdf" },
        { ".zip", "application/zip" },
    };
    // The extension is lower-cased first, so "PHOTO.JPG" finds ".jpg"; an unknown or absent one
    // falls back to plain bytes.
    const auto found = types.find(lowerCase(file.extension().string()));
    return found != types.end() ? found->second : "application/octet-stream";
}

// Compares whole path components, so "/srv/site2" is not inside "/srv/site", as a string prefix
// test would say. The root counts as inside itself. Both paths must be canonical, since "..",
// links and the like are not resolved here.
bool isInside(const fs::path& candidate, const fs::path& root)
{
    const auto [rootEnd, candidateEnd] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return rootEnd == root.end();
}

// One "bytes=" range against a body of the given size. Several ranges at once are answered with the
// whole body, which HTTP allows, and keeps multipart answers out of a test server.
struct ByteRange {
    // Ignored means the whole body is sent. first and last are both inclusive and mean something
    // only when the kind is Satisfiable.
    enum class Kind { Ignored, Unsatisfiable, Satisfiable } kind = Kind::Ignored;
    uint64_t first = 0;
    uint64_t last = 0;
};

// Digits only; a number too large for 64 bits still counts, as the largest one.
std::optional<uint64_t> parseNumber(const std::string& digits)
{
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars leaves value unchanged on overflow, so the maximum is returned explicitly;
    // parseByteRange then compares it with the body size or clamps it.
    if (error == std::errc::result_out_of_range)
        return UINT64_MAX;
    return end == digits.data() + digits.size() ? std::optional(value) : std::nullopt;
}

// Against 1000 bytes, "bytes=0-99" gives 0 to 99, "bytes=990-" gives 990 to 999 and "bytes=-200"
// gives 800 to 999. "bytes=1000-" is unsatisfiable, while "bytes=5-2" is malformed and therefore
// ignored.
ByteRange parseByteRange(const std::string& header, uint64_t size)
{
    const std::string value = trimmed(header);
    if (lowerCase(value.substr(0, 5)) != "bytes")
        return {};
    // The prefix matched, so value has at least five characters and substr cannot throw. Trimming
    // at each stage lets "Bytes = 0-99" through.
    const std::string rest = trimmed(value.substr(5));
    if (rest.empty() || rest.front() != '=')
        return {};
    const std::string rangeText = trimmed(rest.substr(1));
    const auto dash = rangeText.find('-');
    if (rangeText.find(',') != std::string::npos || dash == std::string::npos)
        return {};

    // A leading dash asks for the last bytes of the body. A suffix longer than the body means all
    // of it, and an empty body is turned away before size - 1 could wrap around.
    if (dash == 0) {
        const auto suffix = parseNumber(rangeText.substr(1));
        if (!suffix)
            return {};
        if (*suffix == 0 || size == 0)
            return { ByteRange::Kind::Unsatisfiable };
        return { ByteRange::Kind::Satisfiable, *suffix >= size ? 0 : size - *suffix, size - 1 };
    }

    const auto first = parseNumber(rangeText.substr(0, dash));
    const std::string lastText = rangeText.substr(dash + 1);
    // An open end such as "500-" becomes the largest number, which the clamp at the end brings
    // down to the last byte.
    const auto last = lastText.empty() ? std::optional<uint64_t>(UINT64_MAX) : parseNumber(lastText);
    if (!first || !last || *last < *first)
        return {};
    // With an empty body this holds for any first, so the size - 1 below cannot underflow. With
    // 100 bytes, "90-500" passes and is clamped to 90 to 99.
    if (*first >= size)
        return { ByteRange::Kind::Unsatisfiable };
    return { ByteRange::Kind::Satisfiable, *first, std::min(*last, size - 1) };
}

// libsoup's server would cut complete 200 bodies to the Range itself, but the 3.2 series answers a
// range ending past the body with a Content-Range longer than the body and no bytes, so ranges are
// settled here and libsoup never gets to see the Range header.
void applyByteRange(const TestHttpRequest& request, TestHttpResponse& response)
{
    // Other statuses are left as the handler made them, including a 206 of its own. HEAD gets past
    // here just to have Accept-Ranges announced; its range is not applied.
    if (response.status != 200 || (request.method != "GET" && request.method != "HEAD"))
        return;
    if (const std::string* acceptRanges = findHeader(response.headers, "accept-ranges")) {
        if (lowerCase(trimmed(*acceptRanges)) == "none")
            return;
    } else {
        response.headers["Accept-Ranges"] = "bytes";
    }
    // A direct lookup is enough here, because readRequest stores the names in lower case.
    const auto rangeHeader = request.headers.find("range");
    if (request.method != "GET" || rangeHeader == request.headers.end())
        return;

    // Taken before the body is cut, since Content-Range has to name the full size. For a 10-byte
    // body, "bytes=2-5" yields "bytes 2-5/10" and four bytes.
    const uint64_t size = response.body.size();
    const ByteRange range = parseByteRange(rangeHeader->second, size);
    const std::string total = "/" + std::to_string(size);
    switch (range.kind) {
    case ByteRange::Kind::Ignored:
        return;
    case ByteRange::Kind::Unsatisfiable:
        response.status = 416;
        response.headers["Content-Range"] = "bytes *" + total;
        response.body.clear();
        return;
    case ByteRange::Kind::Satisfiable:
        response.status = 206;
        response.headers["Content-Range"] = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + total;
        response.body = response.body.substr(range.first, range.last - range.first + 1);
        return;
    }
}

// Copies everything out of libsoup's message, so the result can be stored and read from other
// threads. pathIsValid tells the caller whether the path could be decoded.
TestHttpRequest readRequest(SoupServerMessage* message, bool& pathIsValid)
{
    TestHttpRequest request;
    request.method = soup_server_message_get_method(message);

    GUri* uri = soup_server_message_get_uri(message);
    const char* rawPath = g_uri_get_path(uri);
    // The server runs with raw paths so that an encoded "../" reaches the traversal check below
    // instead of being rejected (or rewritten) before any request is recorded.
    KVGChars decoded(g_uri_unescape_string(rawPath, nullptr));
    // A broken escape such as "%zz" decodes to null. The raw text is kept then, so the request can
    // still be recorded before it is refused.
    pathIsValid = static_cast<bool>(decoded);
    request.path = decoded ? decoded.get() : rawPath;
    if (const char* query = g_uri_get_query(uri))
        request.query = query;

    SoupMessageHeadersIter iter;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        // emplace leaves an existing entry alone and returns it, so two headers with the values 1
        // and 2 end up as "1, 2".
        const auto [existing, inserted] = request.headers.emplace(lowerCase(name), value);
        if (!inserted)
            existing->second += std::string(", ") + value;
    }

    KVGBytes body(soup_message_body_flatten(soup_server_message_get_request_body(message)));
    gsize size = 0;
    // The pointer may be null for an empty body; request.body then simply stays empty.
    const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
    if (data)
        request.body.assign(data, size);
    return request;
}

// Expects the response after applyByteRange, because the length announced and the cut are both
// taken from the body as it is now.
void writeResponse(SoupServerMessage* message, const TestHttpResponse& response)
{
    soup_server_message_set_status(message, response.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    if (!response.contentType.empty())
        soup_message_headers_replace(headers, "Content-Type", response.contentType.c_str());
    // These come after contentType, so a Content-Type among the handler's headers replaces it.
    for (const auto& [name, value] : response.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // A cut answer sends only its first bytes; with the body left incomplete libsoup pauses the
    // message once they are out, instead of finishing it.
    const std::optional<size_t> cut = response.dropAfter ? response.dropAfter : response.stallAfter;
    // dropAfter wins when both cuts are set. A cut past the end sends the whole body: 500 against
    // 200 bytes gives 200.
    const size_t sent = cut ? std::min(*cut, response.body.size()) : response.body.size();
    // libsoup sends after the request callback has returned, when the response is already
    // destroyed, hence the copy.
    if (sent > 0)
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, response.body.data(), sent);
    // Always the real length: a handler's own Content-Length that disagreed with its body would
    // leave the connection waiting for bytes that never come.
    soup_message_headers_set_content_length(headers, response.body.size());
}

} // namespace

// Members are destroyed in reverse order, so the loop goes before the context it was built on.
struct TestHttpServer::Loop {
    std::unique_ptr<GMainContext, MainContextUnref> context { g_main_context_new() };
    std::unique_ptr<GMainLoop, MainLoopUnref> loop { g_main_loop_new(context.get(), FALSE) };
    // Timeouts of answers still held back; only the server thread touches this.
    std::set<GSource*> heldBack;

    // Holds a reference so that the paused message stays alive. owner and source are borrowed;
    // source is filled in after construction, because the timeout needs this record as its
    // callback data.
    struct HeldBackAnswer {
        KVGObjectRef<SoupServerMessage> message;
        Loop* owner;
        GSource* source;
    };

    // Runs on the server thread; data is the TestHttpServer that serve() registered.
    static void onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data)
    {
        auto* server = static_cast<TestHttpServer*>(data);
        bool pathIsValid = true;
        const TestHttpRequest request = readRequest(message, pathIsValid);
        // Recorded before the handler runs, so a thread in waitForRequest can wake while the
        // answer is still being made.
        server->record(request);

        // A path that cannot be decoded reaches neither handlers nor files.
        TestHttpResponse response = pathIsValid ? server->answer(request) : plainResponse(400, "malformed path\n");
        applyByteRange(request, response);
        // This changes libsoup's headers alone; the recorded copy still shows the test which range
        // the client asked for.
        soup_message_headers_remove(soup_server_message_get_request_headers(message), "Range");
        writeResponse(message, response);

        // A delay and a drop can be combined: nothing is written while the message is paused, so
        // the bytes are counted after it is let go.
        if (response.delay.count() > 0)
            server->m_loop->holdBack(message, response.delay);
        // Clamped as in writeResponse; a drop point past the end of the body would not be reached
        // by counting sent bytes.
        if (response.dropAfter)
            dropWhenSent(message, std::min(*response.dropAfter, response.body.size()));
    }

    // The message is borrowed, since it owns this record; a reference back to it would keep both
    // alive for good.
    struct CutAnswer {
        SoupServerMessage* message;
        size_t bytes;
        size_t sent = 0;
        bool dropping = false;
    };

    // Once the first `bytes` of the body are out, the connection is taken from libsoup and closed,
    // from an idle callback: libsoup is still inside its write when it tells of the bytes. The
    // answer's record lives as long as the message.
    static void dropWhenSent(SoupServerMessage* message, size_t bytes)
    {
        auto* cut = new CutAnswer { message, bytes };
        g_object_set_data_full(G_OBJECT(message), "test-cut-answer", cut, [](gpointer data) { delete static_cast<CutAnswer*>(data); });
        // With nothing of the body to send there is no body data to be told about, so the end of
        // the headers is the trigger.
        if (bytes == 0)
            g_signal_connect(message, "wrote-headers", G_CALLBACK(onWroteHeaders), cut);
        else
            g_signal_connect(message, "wrote-body-data", G_CALLBACK(onWroteBodyData), cut);
    }

    static void onWroteHeaders(SoupServerMessage*, gpointer data)
    {
        drop(static_cast<CutAnswer*>(data));
    }

    static void onWroteBodyData(SoupServerMessage*, guint chunkSize, gpointer data)
    {
        auto* cut = static_cast<CutAnswer*>(data);
        // The signal reports the size of one chunk, so the sizes are added up. With bytes at 5000,
        // chunks of 4096 and 904 trigger the drop at the second.
        cut->sent += chunkSize;
        if (cut->sent >= cut->bytes)
            drop(cut);
    }

    static void drop(CutAnswer* cut)
    {
        // More signals may come before the idle callback has run; without this flag a second
        // callback would try to steal the same connection.
        if (cut->dropping)
            return;
        cut->dropping = true;
        GSource* source = g_idle_source_new();
        // The source holds its own reference to the message until it is removed, because libsoup
        // may let go of the message first.
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* message = static_cast<SoupServerMessage*>(data);
                // Stealing hands over ownership of the stream, so it has to be closed and released
                // here.
                if (GIOStream* connection = soup_server_message_steal_connection(message)) {
                    g_io_stream_close(connection, nullptr, nullptr);
                    g_object_unref(connection);
                }
                return G_SOURCE_REMOVE;
            },
            g_object_ref(cut->message), g_object_unref);
        // The thread default is the context serve() pushed, so the callback runs on the server
        // thread.
        g_source_attach(source, g_main_context_get_thread_default());
        g_source_unref(source);
    }

    // Pausing frees the server thread for other connections; the timeout lets the answer go.
    void holdBack(SoupServerMessage* message, std::chrono::milliseconds delay)
    {
        soup_server_message_pause(message);
        auto* answer = new HeldBackAnswer { KVGObjectRef<SoupServerMessage>::retain(message), this, nullptr };
        answer->source = g_timeout_source_new(static_cast<guint>(delay.count()));
        // The last function runs when the timeout has fired and also when dropHeldBackAnswers
        // destroys the source. Removing and freeing the record there covers both ways out.
        g_source_set_callback(
            answer->source,
            [](gpointer data) -> gboolean {
                soup_server_message_unpause(static_cast<HeldBackAnswer*>(data)->message.get());
                return G_SOURCE_REMOVE;
            },
            answer,
            [](gpointer data) {
                auto* answer = static_cast<HeldBackAnswer*>(data);
                answer->owner->heldBack.erase(answer->source);
                delete answer;
            });
        // The set takes no reference. Once ours is dropped below, the context keeps the source
        // alive, and the entry is erased as the source is destroyed.
        heldBack.insert(answer->source);
        g_source_attach(answer->source, context.get());
        g_source_unref(answer->source);
    }

    // Releases the paused messages without sending their answers. It walks a copy because
    // destroying a source erases it from heldBack, which would invalidate the iterator of a loop
    // over the set itself.
    void dropHeldBackAnswers()
    {
        for (GSource* source : std::set<GSource*>(heldBack))
            g_source_destroy(source);
    }
};

// An empty certificate is what makes serve() and url() use plain HTTP.
TestHttpServer::TestHttpServer(std::string documentRoot, uint16_t port, std::string address)
    : TestHttpServer(Tls {}, std::move(documentRoot), port, std::move(address))
{
}

// m_loop is ready before the thread starts, since serve() uses it at once.
TestHttpServer::TestHttpServer(Tls tls, std::string documentRoot, uint16_t port, std::string address)
    : m_documentRoot(std::move(documentRoot))
    , m_port(port)
    , m_address(std::move(address))
    , m_certificatePem(std::move(tls.certificatePem))
    , m_loop(std::make_unique<Loop>())
{
    std::promise<uint16_t> ready;
    std::future<uint16_t> listening = ready.get_future();
    m_thread = std::thread([this, ready = std::move(ready)]() mutable { serve(ready); });
    try {
        // Blocks until serve() reports the bound port or rethrows its failure here. With port 0
        // this is where the real number is stored. serve() reads m_port only before it fulfils the
        // promise, so the write does not race with it.
        m_port = listening.get();
    } catch (...) {
        // The destructor does not run when the constructor throws, and destroying a thread that
        // was not joined would end the process.
        m_thread.join();
        throw;
    }
}

// Answers still held back are discarded, not waited for. It must not run on the server thread, for
// instance from a handler, because that thread would then join itself.
TestHttpServer::~TestHttpServer()
{
    // An idle source rather than g_main_loop_quit: a quit that lands before the thread has entered
    // g_main_loop_run would be forgotten and the join would never return.
    GSource* stop = g_idle_source_new();
    g_source_set_callback(
        stop,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop->loop.get(), nullptr);
    g_source_attach(stop, m_loop->context.get());
    g_source_unref(stop);
    // The thread uses the mutex, the handlers and the loop until it ends, so the members may go
    // only after this.
    m_thread.join();
}

// The body of the server thread. Its three ways out each fulfil ready once, with a port or an
// exception, because the constructor is blocked on it.
void TestHttpServer::serve(std::promise<uint16_t>& ready)
{
    GMainContext* context = m_loop->context.get();
    // Pushed before the server is created, so that libsoup attaches its sources to this context
    // and not to the default one the test's own loop may be running.
    g_main_context_push_thread_default(context);

    // The trailing space in the server header makes libsoup append its own name and version.
    auto server = KVGObjectRef<SoupServer>::adopt(soup_server_new("raw-paths", TRUE, "server-header", "sitewrap-test-server ", nullptr));
    // The null path makes this the handler for all paths; the choice between handlers and files is
    // made in answer().
    soup_server_add_handler(server.get(), nullptr, &Loop::onRequest, this, nullptr);

    KVGError error;
    SoupServerListenOptions options = SoupServerListenOptions(0);
    if (!m_certificatePem.empty()) {
        auto certificate = KVGObjectRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(m_certificatePem.c_str(), -1, error.out()));
        if (!certificate) {
            g_main_context_pop_thread_default(context);
            ready.set_exception(std::make_exception_ptr(std::runtime_error(
                std::string("the test HTTP server cannot read its certificate: ") + (error ? error->message : "no reason"))));
            return;
        }
        g_object_set(server.get(), "tls-certificate", certificate.get(), nullptr);
        options = SOUP_SERVER_LISTEN_HTTPS;
    }
    auto address = KVGObjectRef<GSocketAddress>::adopt(g_inet_socket_address_new_from_string(m_address.c_str(), m_port));
    // An address that does not parse gives null and skips the listen call. error stays unset then,
    // which is why the message has a fallback text.
    if (!address || !soup_server_listen(server.get(), address.get(), options, error.out())) {
        server.reset();
        g_main_context_pop_thread_default(context);
        ready.set_exception(std::make_exception_ptr(std::runtime_error(
            "the test HTTP server cannot listen on " + m_address + ":" + std::to_string(m_port) + ": "
            + (error ? error->message : "not an address"))));
        return;
    }

    // Asked back from the server because the requested port may be 0. The list and its URIs are
    // ours to free.
    GSList* uris = soup_server_get_uris(server.get());
    const uint16_t boundPort = uris ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // The socket is already listening, so a client that connects before the loop runs waits for it
    // and is not refused.
    ready.set_value(boundPort);

    g_main_loop_run(m_loop->loop.get());

    // The loop has ended, so no timeout can fire any more. The held-back messages are released
    // while the server and the Loop, whose set they are erased from, still exist.
    m_loop->dropHeldBackAnswers();
    soup_server_disconnect(server.get());
    server.reset();
    g_main_context_pop_thread_default(context);
}

std::string TestHttpServer::url(const std::string& pathAndQuery) const
{
    const std::string separator = pathAndQuery.empty() || pathAndQuery.front() != '/' ? "/" : "";
    const char* scheme = m_certificatePem.empty() ? "http://" : "https://";
    return scheme + m_address + ":" + std::to_string(m_port) + separator + pathAndQuery;
}

// A second call for the same path replaces the first handler; a request already being answered
// goes on with its own copy.
void TestHttpServer::handle(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

// Returns a snapshot, which later requests do not change.
std::vector<TestHttpRequest> TestHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Counts any method and ignores the query; path must be in decoded form.
size_t TestHttpServer::requestCount(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    return std::count_if(m_requests.begin(), m_requests.end(), [&](const TestHttpRequest& request) { return request.path == path; });
}

std::optional<TestHttpRequest> TestHttpServer::waitForRequest(const std::string& path, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    std::optional<TestHttpRequest> found;
    // The condition is tested before the first wait, so an earlier request returns at once. The
    // oldest match is copied under the lock; to wait for a second request to the same path, this
    // call is not enough.
    m_arrived.wait_for(lock, timeout, [&] {
        const auto match = std::find_if(m_requests.begin(), m_requests.end(), [&](const TestHttpRequest& request) { return request.path == path; });
        if (match != m_requests.end())
            found = *match;
        return found.has_value();
    });
    return found;
}

void TestHttpServer::record(const TestHttpRequest& request)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    // Notified after the lock is released, so that a woken thread can take it. All are woken
    // because they may be waiting for different paths.
    m_arrived.notify_all();
}

std::optional<TestHttpServer::Handler> TestHttpServer::handlerFor(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_handlers.find(path);
    if (found == m_handlers.end())
        return std::nullopt;
    return found->second;
}

TestHttpResponse TestHttpServer::answer(const TestHttpRequest& request)
{
    // The handler is copied out so that it may itself call handle() or requests() without deadlock.
    if (const auto handler = handlerFor(request.path)) {
        // An exception must not unwind into libsoup's C frames; a 500 makes the test fail visibly.
        try {
            return (*handler)(request);
        } catch (const std::exception& error) {
            g_warning("test HTTP handler for %s threw: %s", request.path.c_str(), error.what());
            return plainResponse(500, std::string("handler threw: ") + error.what() + "\n");
        } catch (...) {
            g_warning("test HTTP handler for %s threw", request.path.c_str());
            return plainResponse(500, "handler threw\n");
        }
    }
    if (m_documentRoot.empty())
        return plainResponse(404, "not found\n");
    return serveFile(request);
}

// Refuses ".." by segment, then checks the resolved file against the root, so neither the path nor
// a link leads outside.
TestHttpResponse TestHttpServer::serveFile(const TestHttpRequest& request) const
{
    if (request.method != "GET" && request.method != "HEAD") {
        TestHttpResponse response = plainResponse(405, "only GET and HEAD are served from files\n");
        response.headers["Allow"] = "GET, HEAD";
        return response;
    }
    // The loop below starts after the first character and back() needs a non-empty path, so both
    // rely on this check.
    if (request.path.empty() || request.path.front() != '/')
        return plainResponse(400, "malformed path\n");

    // Built from the segments, so that "//etc/passwd" cannot turn into an absolute path.
    std::error_code error;
    // The weak form accepts a root that does not exist; requests then end in a 404.
    const fs::path root = fs::weakly_canonical(m_documentRoot, error);
    fs::path target = root;
    size_t start = 1;
    // "/a//b.html" yields "a", an empty segment that is skipped, and "b.html". A trailing slash
    // leaves one last empty segment, which is why start may equal the size.
    while (start <= request.path.size()) {
        const size_t end = std::min(request.path.find('/', start), request.path.size());
        const std::string segment = request.path.substr(start, end - start);
        // The path is already decoded, so "%2e%2e" and "%2F" arrive here as ".." and "/".
        if (segment == "..")
            return plainResponse(403, "forbidden\n");
        if (!segment.empty() && segment != ".")
            target /= segment;
        start = end + 1;
    }

    if (fs::is_directory(target, error)) {
        // Without the final slash a browser would resolve the page's relative links against the
        // parent directory. "/docs?x=1" is sent on to "/docs/?x=1".
        if (request.path.back() != '/') {
            TestHttpResponse response = plainResponse(301, "moved\n");
            response.headers["Location"] = request.path + "/" + (request.query.empty() ? "" : "?" + request.query);
            return response;
        }
        target /= "index.html";
    }
    if (!fs::is_regular_file(target, error))
        return plainResponse(404, "not found\n");
    // A symbolic link inside the root must not hand out a file from outside it.
    const fs::path resolved = fs::canonical(target, error);
    if (error || !isInside(resolved, root))
        return plainResponse(403, "forbidden\n");

    std::ifstream file(resolved, std::ios::binary);
    if (!file)
        return plainResponse(403, "unreadable\n");
    TestHttpResponse response;
    // The type follows the resolved name, so a link called "page" that points to "page.html" is
    // served as HTML.
    response.contentType = contentTypeForFile(resolved);
    // Read in full for HEAD as well, so that it announces the same length as GET.
    response.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return response;
}

// The result holds the certificate first and then its key, the form the Tls constructor takes. A
// new key is made on each call.
std::string TestHttpServer::selfSignedCertificatePem(const std::string& host)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate)
        throw std::runtime_error("cannot make a test certificate");
    // The field counts from zero, so 2 means version 3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from an hour ago, which tolerates a client clock that runs behind, until a day from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
    // Issuer and subject are the same because the certificate signs itself. name belongs to the
    // certificate and must not be freed.
    X509_set_issuer_name(certificate.get(), name);
    const bool isAddress = g_hostname_is_ip_address(host.c_str());
    const std::string altName = (isAddress ? "IP:" : "DNS:") + host;
    X509V3_CTX extensionContext;
    X509V3_set_ctx_nodb(&extensionContext);
    X509V3_set_ctx(&extensionContext, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensionContext, NID_subject_alt_name, altName.c_str())) {
        // The certificate takes a copy, so our extension is still ours to free.
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signed last, because the signature covers the fields set above; a later change would
    // invalidate it.
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("cannot sign a test certificate");

    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(out.get(), certificate.get());
    // No cipher and no passphrase: the key is written unencrypted, so it can be loaded without a
    // prompt.
    PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // data points into the BIO's own memory, so it is copied into the string before the BIO is
    // freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}
