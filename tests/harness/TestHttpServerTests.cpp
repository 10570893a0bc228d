/*
 * Exercises the local HTTP server and the demo site built on it through real connections. Tests
 * lay out files or register handlers, send requests and compare the answers, and some also check
 * the server's own record of what it received. Requests normally go through libsoup with fetch;
 * rawGet writes to a socket where the library would change the target or withhold a partial body.
 * Both block the calling thread and return a Reply, so the server has to answer from another
 * thread. The last test runs the demo server as a separate program and talks to it in the same
 * way.
 */
#include "DemoSite.h"
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "logic/base/KVGObjectRef.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Status and error are independent: when the connection breaks in the middle of a body, fetch
// reports both the status received and an error. rawGet leaves the headers empty.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers {}; // names lower-case
    std::string body {};
    std::string error {};

    // The name has to be given in lower case, as fetch stores it. A header that was not sent and
    // one sent empty both give "".
    std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found != headers.end() ? found->second : "";
    }
};

// Changes ASCII letters only and ignores the locale, which suits HTTP header names.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = g_ascii_tolower(c);
    return text;
}

// The body is sent only when contentType is set; with an empty contentType fetch leaves it out.
struct Request {
    std::string method = "GET";
    std::map<std::string, std::string> headers {};
    std::string body {};
    std::string contentType {};
};

// A real HTTP client: one libsoup session per call, so that any thread may use it. Redirects are
// not followed, so the test sees what the server answered.
Reply fetch(const std::string& url, const Request& request = {})
{
    auto session = KVGObjectRef<SoupSession>::adopt(soup_session_new_with_options("timeout", 30u, nullptr));
    auto message = KVGObjectRef<SoupMessage>::adopt(soup_message_new(request.method.c_str(), url.c_str()));
    // libsoup returns no message for an address it cannot parse, and the calls below need one.
    if (!message)
        return { .error = "not a URL: " + url };
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message.get());
    // Replacing instead of appending leaves one value for each name, even where libsoup already
    // had one.
    for (const auto& [name, value] : request.headers)
        soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
    if (!request.contentType.empty()) {
        KVGBytes body(g_bytes_new(request.body.data(), request.body.size()));
        soup_message_set_request_body_from_bytes(message.get(), request.contentType.c_str(), body.get());
    }

    Reply reply;
    KVGError error;
    KVGBytes body(soup_session_send_and_read(session.get(), message.get(), nullptr, error.out()));
    if (error)
        reply.error = error->message;
    // Read even after an error, because the status and headers may have arrived before the body
    // broke off. The test of cut answers depends on both.
    reply.status = static_cast<int>(soup_message_get_status(message.get()));
    SoupMessageHeadersIter iter;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message.get()));
    // A header that occurs more than once keeps its last value, since each one overwrites the map
    // entry.
    while (soup_message_headers_iter_next(&iter, &name, &value))
        reply.headers[lowerCase(name)] = value;
    if (body) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
        // GLib may return a null pointer for an empty block of bytes, and the body then simply
        // stays empty.
        if (data)
            reply.body.assign(data, size);
    }
    return reply;
}

// Sends the request target byte for byte over a plain socket: an HTTP library would tidy a path
// like "/../secret.txt" before it ever left the client.
Reply rawGet(uint16_t port, const std::string& target)
{
    Reply reply;
    auto client = KVGObjectRef<GSocketClient>::adopt(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), 30);
    KVGError error;
    auto connection = KVGObjectRef<GSocketConnection>::adopt(g_socket_client_connect_to_host(client.get(), "127.0.0.1", port, nullptr, error.out()));
    if (!connection) {
        reply.error = error->message;
        return reply;
    }
    // The target goes into the request line unchanged. "Connection: close" makes the server end
    // the connection after its answer, which is what ends the read loop below.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    if (!g_output_stream_write_all(output, request.data(), request.size(), nullptr, nullptr, error.out())) {
        reply.error = error->message;
        return reply;
    }
    GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
    std::string received;
    char buffer[4096];
    gssize count = 0;
    // A read gives 0 at the end of the stream and a negative count on failure. Content-Length is
    // not consulted, so an answer that stops early but closes in order is kept as it came, without
    // an error.
    while ((count = g_input_stream_read(input, buffer, sizeof buffer, nullptr, error.out())) > 0)
        received.append(buffer, static_cast<size_t>(count));
    if (count < 0) {
        reply.error = error->message;
        return reply;
    }

    // The first blank line ends the headers, and the status follows the first space. In "HTTP/1.1
    // 200 OK" that space is at index 8, so atoi starts at 9 and stops after 200. The body starts 4
    // characters past headersEnd, behind the two line ends.
    const auto headersEnd = received.find("\r\n\r\n");
    const auto firstSpace = received.find(' ');
    if (headersEnd == std::string::npos || firstSpace == std::string::npos) {
        reply.error = "not an HTTP answer: " + received;
        return reply;
    }
    reply.status = std::atoi(received.c_str() + firstSpace + 1);
    reply.body = received.substr(headersEnd + 4);
    return reply;
}

// A fresh folder that lives as long as the object. Tests declare it before the server that reads
// from it, so the server is destroyed first.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
        // same string then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "sitewrap-http-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        // With an error code remove_all reports a failure instead of throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

    // Creates missing parent folders, so "folder/index.html" needs no preparation. Binary mode
    // keeps the bytes as given, and the stream closes before the call returns, so a request made
    // afterwards sees the full content.
    void write(const std::string& relativePath, const std::string& content) const
    {
        const fs::path file = m_path / relativePath;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    fs::path m_path;
};

// The byte at each index is the index modulo 256. With 100 bytes every position is different, so a
// wrong range cannot go unnoticed; longer results repeat after 256 bytes. They contain zero bytes,
// so the length has to travel with the data.
std::string everyByteValueOnce(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>(index);
    return bytes;
}

} // namespace

TEST(TestHttpServer, ServesFilesWithTheTypeOfTheirExtensionAndFoldersByTheirIndex)
{
    TemporaryFolder root;
    const std::vector<std::string> files = { "index.html", "style.css", "app.js", "logo.png", "icon.svg", "data.json",
        "notes.txt", "manual.pdf", "bundle.zip", "blob.unknown", "folder/index.html", "folder/plain", "Shout.HTML" };
    // Each file contains its own name, so the body of an answer tells which file was served.
    for (const auto& file : files)
        root.write(file, "content of " + file);
    TestHttpServer server(root.path().string());

    struct Row {
        std::string path;
        int status;
        std::string contentType;
        std::string body;
    };
    // Apart from the plain extensions, "Shout.HTML" shows that case does not matter,
    // "folder/plain" that a name without an extension counts as binary, and "%66older" that the
    // path is decoded, since %66 is "f". A path ending in a slash gets the folder's index page, or
    // 404 if there is none.
    const Row rows[] = {
        { "/", 200, "text/html; charset=utf-8", "content of index.html" },
        { "/index.html?query=ignored", 200, "text/html; charset=utf-8", "content of index.html" },
        { "/style.css", 200, "text/css; charset=utf-8", "content of style.css" },
        { "/app.js", 200, "text/javascript; charset=utf-8", "content of app.js" },
        { "/logo.png", 200, "image/png", "content of logo.png" },
        { "/icon.svg", 200, "image/svg+xml", "content of icon.svg" },
        { "/data.json", 200, "application/json", "content of data.json" },
        { "/notes.txt", 200, "text/plain; charset=utf-8", "content of notes.txt" },
        { "/manual.pdf", 200, "application/pdf", "content of manual.pdf" },
        { "/bundle.zip", 200, "application/zip", "content of bundle.zip" },
        { "/blob.unknown", 200, "application/octet-stream", "content of blob.unknown" },
        { "/folder/plain", 200, "application/octet-stream", "content of folder/plain" },
        { "/Shout.HTML", 200, "text/html; charset=utf-8", "content of Shout.HTML" },
        { "/folder/", 200, "text/html; charset=utf-8", "content of folder/index.html" },
        { "/%66older/index.html", 200, "text/html; charset=utf-8", "content of folder/index.html" },
        { "/missing.html", 404, "", "" },
        { "/folder/missing/", 404, "", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const Reply reply = fetch(server.url(row.path));
        ASSERT_EQ(reply.error, "");
        EXPECT_EQ(reply.status, row.status);
        // Type and body are left unchecked for a 404; the empty strings in those rows only fill
        // the columns.
        if (row.status != 200)
            continue;
        EXPECT_EQ(reply.header("content-type"), row.contentType);
        EXPECT_EQ(reply.body, row.body);
    }

    // A folder named without its slash would break the relative links of its index page.
    const Reply redirect = fetch(server.url("/folder?x=1"));
    // fetch does not follow redirects, so the 301 itself is visible. The query has to survive the
    // added slash: "/folder?x=1" becomes "/folder/?x=1".
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.header("location"), "/folder/?x=1");

    // HEAD has to announce the length a GET would send, here 20 bytes, without sending them.
    const Reply head = fetch(server.url("/notes.txt"), { .method = "HEAD" });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(std::string("content of notes.txt").size()));
    EXPECT_EQ(head.body, "");

    // Files can only be read, so another method gets 405 although the path exists.
    const Reply post = fetch(server.url("/notes.txt"), { .method = "POST", .body = "x", .contentType = "text/plain" });
    EXPECT_EQ(post.status, 405);
}

TEST(TestHttpServer, RefusesEveryPathThatLeadsOutOfTheDocumentRoot)
{
    // The site is a subfolder of the temporary folder and the secret lies next to it, one level
    // above the document root. The link named "escape" points back to the outer folder from inside
    // the site.
    TemporaryFolder base;
    const std::string secret = "the secret outside the site";
    base.write("secret.txt", secret);
    base.write("site/inside.txt", "inside");
    base.write("site/sub/page.html", "page");
    fs::create_directory_symlink(base.path(), base.path() / "site" / "escape");
    TestHttpServer server((base.path() / "site").string());

    // Without this the refusals below could come from a server that serves nothing at all.
    ASSERT_EQ(rawGet(server.port(), "/inside.txt").body, "inside");

    // The plain forms climb out with "..": "/sub/../../secret.txt" goes from sub to site and then
    // to the folder with the secret. %2e is a dot and %2f a slash, so the encoded forms become the
    // same climb once decoded. The "/escape" paths need a look at where a file really lies,
    // because "/escape/secret.txt" contains no ".." at all.
    const char* targets[] = {
        "/../secret.txt",
        "/sub/../../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E%2Fsecret.txt",
        "/sub/..%2f..%2fsecret.txt",
        "/sub%2f..%2f..%2fsecret.txt",
        "//..//secret.txt",
        "/.%2e/secret.txt",
        "/escape/secret.txt",
        "/escape/site/../secret.txt",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const Reply reply = rawGet(server.port(), target);
        ASSERT_EQ(reply.error, "");
        // Refusing the path and denying that it exists are both accepted. The body is checked as
        // well, so that an error page cannot carry the content.
        EXPECT_TRUE(reply.status == 403 || reply.status == 404) << reply.status;
        EXPECT_EQ(reply.body.find(secret), std::string::npos);
    }
}

TEST(TestHttpServer, HandlersAnswerWithTheirOwnStatusHeadersAndBodyAndWinOverFiles)
{
    TemporaryFolder root;
    root.write("page.html", "the file");
    TestHttpServer server(root.path().string());

    // Registered for the path of an existing file, so the answer shows that the handler is asked
    // first.
    server.handle("/page.html", [](const TestHttpRequest& request) {
        TestHttpResponse response;
        response.status = 201;
        response.contentType = "application/json";
        // The client sends "X-Token" and the handler looks for "x-token": the server hands over
        // header names in lower case.
        response.headers["X-Echo-Token"] = request.headers.count("x-token") ? request.headers.at("x-token") : "none";
        response.body = request.method + " " + request.path + "?" + request.query + " " + request.body;
        return response;
    });
    const Reply created = fetch(server.url("/page.html?a=1&b=%20"),
        { .method = "POST", .headers = { { "X-Token", "t0k" } }, .body = "payload", .contentType = "text/plain" });
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.header("content-type"), "application/json");
    EXPECT_EQ(created.header("x-echo-token"), "t0k");
    // The query reaches the handler undecoded, so "%20" is still "%20" and not a space.
    EXPECT_EQ(created.body, "POST /page.html?a=1&b=%20 payload");

    // The server's record has to agree with what the handler saw, and one call must leave exactly
    // one entry.
    const std::vector<TestHttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/page.html");
    EXPECT_EQ(seen[0].query, "a=1&b=%20");
    EXPECT_EQ(seen[0].headers.at("x-token"), "t0k");
    EXPECT_EQ(seen[0].headers.at("content-type"), "text/plain");
    EXPECT_EQ(seen[0].body, "payload");

    struct Row {
        int status;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    // The rows cover a status without a body, a redirect that fetch leaves unfollowed, and errors
    // whose text comes from the handler rather than from the server.
    const Row rows[] = {
        { 200, { { "Cache-Control", "no-store" } }, "ok" },
        { 204, {}, "" },
        { 302, { { "Location", "/elsewhere" } }, "moved" },
        { 404, {}, "no such thing" },
        { 503, { { "Retry-After", "120" } }, "busy" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        // Registering again while the server runs replaces the earlier handler.
        server.handle("/page.html", [row](const TestHttpRequest&) {
            // The lambda holds its own copy of the row, so it does not depend on the loop
            // variable.
            return TestHttpResponse { .status = row.status, .contentType = "text/plain", .headers = row.headers, .body = row.body };
        });
        const Reply reply = fetch(server.url("/page.html"));
        ASSERT_EQ(reply.error, "");
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body, row.body);
        for (const auto& [name, value] : row.headers)
            EXPECT_EQ(reply.header(lowerCase(name)), value) << name;
    }

    // An exception must not take the server down but become a 500 that carries its message. The
    // return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    server.handle("/throws", [](const TestHttpRequest&) -> TestHttpResponse { throw std::runtime_error("broken handler"); });
    const Reply failed = fetch(server.url("/throws"));
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("broken handler"), std::string::npos);
}

TEST(TestHttpServer, WaitForRequestFindsEarlierAndLaterRequestsAndGivesUpAfterTheTimeout)
{
    // Without a document root or handlers every path here gets 404, yet the requests are still
    // recorded.
    TestHttpServer server;
    EXPECT_EQ(fetch(server.url("/early?first")).status, 404);
    EXPECT_EQ(fetch(server.url("/early?second")).status, 404);

    // A timeout of zero is enough for a request that is already recorded. Of the two for this path
    // the earlier one is returned, which its query "first" shows.
    const auto early = server.waitForRequest("/early", 0ms);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->query, "first");
    EXPECT_EQ(server.requestCount("/early"), 2u);

    Reply later;
    std::thread client([&] { later = fetch(server.url("/later")); });
    // The request may arrive before or during this call; both have to give the same result.
    const auto arrived = server.waitForRequest("/later", 30s);
    // Joined before the assertion, because leaving the test with a thread still joinable would end
    // the program. Only after the join may "later" be read, since the other thread writes it.
    client.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->method, "GET");
    EXPECT_EQ(later.status, 404);

    // Nothing asks for this path, so the wait ends empty after 50 ms, and looking for a request
    // must not add one to the count.
    EXPECT_FALSE(server.waitForRequest("/never", 50ms));
    EXPECT_EQ(server.requestCount("/never"), 0u);

    std::vector<std::string> order;
    for (const auto& request : server.requests())
        order.push_back(request.path + "?" + request.query);
    // Requests are listed in order of arrival. The last entry ends in "?" because an empty query
    // is joined in the same way.
    EXPECT_EQ(order, (std::vector<std::string> { "/early?first", "/early?second", "/later?" }));
}

TEST(TestHttpServer, ADelayedAnswerHoldsUpNeitherOtherRequestsNorShutDown)
{
    // Held by a pointer so that the test can destroy the server while a client is still waiting.
    auto server = std::make_unique<TestHttpServer>();
    // Ten minutes is far beyond the 30 seconds fetch allows, so this answer cannot arrive during
    // the test by mere slowness.
    server->handle("/slow", [](const TestHttpRequest&) { return TestHttpResponse { .body = "slow", .delay = 10min }; });
    server->handle("/brief", [](const TestHttpRequest&) { return TestHttpResponse { .body = "brief", .delay = 20ms }; });
    server->handle("/fast", [](const TestHttpRequest&) { return TestHttpResponse { .body = "fast" }; });

    std::atomic<bool> slowAnswered = false;
    Reply slow;
    std::thread slowClient([&] {
        slow = fetch(server->url("/slow"));
        slowAnswered = true;
    });
    // Makes sure that the slow request is already in the server's hands; otherwise the quick ones
    // might not overlap with it at all.
    ASSERT_TRUE(server->waitForRequest("/slow", 30s));

    EXPECT_EQ(fetch(server->url("/fast")).body, "fast");
    const Reply brief = fetch(server->url("/brief"));
    EXPECT_EQ(brief.status, 200);
    EXPECT_EQ(brief.body, "brief");
    // The 20 ms answer has come and the ten-minute one has not, so each delay runs on its own.
    EXPECT_FALSE(slowAnswered);

    // Going away with an answer still held back closes its connection instead of waiting for it.
    server.reset();
    // Closing the connection is what releases the client, so the join has to come after the reset.
    // "slow" is written by that thread and may be read only from here on.
    slowClient.join();
    EXPECT_NE(slow.body, "slow");
}

TEST(TestHttpServer, ByteRangesOfFilesAndHandlerBodiesAnswerPartialContent)
{
    const std::string content = everyByteValueOnce(100);
    TemporaryFolder root;
    root.write("file.bin", content);
    TestHttpServer server(root.path().string());
    // The handler refers to the content without copying it. That holds because the content is
    // declared before the server and therefore outlives it.
    server.handle("/generated", [&](const TestHttpRequest&) { return TestHttpResponse { .contentType = "application/octet-stream", .body = content }; });

    struct Row {
        std::string range;
        int status;
        std::string contentRange;
        size_t first; // of the body sent; the whole body when status is 200
        size_t length;
    };
    // For 100 bytes the last position is 99. "-10" means the last ten, so 90 to 99; "95-1000" is
    // cut to 95 to 99, five bytes; "-1000" covers everything but is still partial content. A range
    // with no byte to offer, such as "100-" or "-0", gets 416. A reversed, unreadable or multiple
    // range, or an unknown unit, is ignored and the whole body comes with 200.
    const Row rows[] = {
        { "bytes=0-9", 206, "bytes 0-9/100", 0, 10 },
        { "bytes=10-19", 206, "bytes 10-19/100", 10, 10 },
        { "bytes=90-", 206, "bytes 90-99/100", 90, 10 },
        { "bytes=99-99", 206, "bytes 99-99/100", 99, 1 },
        { "bytes=-10", 206, "bytes 90-99/100", 90, 10 },
        { "bytes=95-1000", 206, "bytes 95-99/100", 95, 5 },
        { "bytes=-1000", 206, "bytes 0-99/100", 0, 100 },
        { "bytes = 5-6", 206, "bytes 5-6/100", 5, 2 },
        { "bytes=100-", 416, "bytes */100", 0, 0 },
        { "bytes=100-200", 416, "bytes */100", 0, 0 },
        { "bytes=-0", 416, "bytes */100", 0, 0 },
        { "bytes=9-3", 200, "", 0, 100 },
        { "bytes=abc", 200, "", 0, 100 },
        { "bytes=1-x", 200, "", 0, 100 },
        { "items=0-9", 200, "", 0, 100 },
        { "bytes=0-1,5-6", 200, "", 0, 100 },
    };
    // Files and handler bodies have to treat ranges alike, so both go through the same table.
    for (const char* path : { "/file.bin", "/generated" }) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(path) + " " + row.range);
            const Reply reply = fetch(server.url(path), { .headers = { { "Range", row.range } } });
            ASSERT_EQ(reply.error, "");
            EXPECT_EQ(reply.status, row.status);
            // For the rows with 200 the empty expectation means that no such header was sent.
            EXPECT_EQ(reply.header("content-range"), row.contentRange);
            // For 416 the length is 0, which makes the expected body empty and the expected
            // Content-Length "0".
            EXPECT_EQ(reply.body, content.substr(row.first, row.length));
            EXPECT_EQ(reply.header("content-length"), std::to_string(row.length));
        }
        // Advertised, so that a download client knows it may resume.
        EXPECT_EQ(fetch(server.url(path)).header("accept-ranges"), "bytes");
    }

    // A handler that declines ranges gets its whole body sent, as a server without resume would.
    server.handle("/no-ranges", [&](const TestHttpRequest&) { return TestHttpResponse { .headers = { { "Accept-Ranges", "none" } }, .body = content }; });
    // The handler's own "none" replaces the usual "bytes", so the Range header is disregarded and
    // the status is 200.
    const Reply whole = fetch(server.url("/no-ranges"), { .headers = { { "Range", "bytes=10-" } } });
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(whole.header("accept-ranges"), "none");
}

TEST(TestHttpServer, ACutAnswerPromisesTheWholeBodySendsItsFirstBytesAndDropsTheConnection)
{
    TestHttpServer server;
    const std::string body = everyByteValueOnce(200000);
    struct Row {
        const char* what;
        size_t dropAfter;
        std::string range;
        std::string expected;
        std::string contentLength;
    };
    // Content-Length announces the whole answer although only dropAfter bytes follow. In the last
    // row "bytes=100-" leaves 199900 of the 200000 bytes, and the cut after 10 lets through bytes
    // 100 to 109.
    const Row rows[] = {
        { "nothing after the headers", 0, "", "", "200000" },
        { "a few bytes", 1000, "", body.substr(0, 1000), "200000" },
        { "more than a socket buffer", 150000, "", body.substr(0, 150000), "200000" },
        { "the cut counts from the range's first byte", 10, "bytes=100-", body.substr(100, 10), "199900" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Body and row are only referred to. Both requests are made before the iteration ends, and
        // the next one registers a new handler before it asks again.
        server.handle("/cut", [&](const TestHttpRequest&) {
            TestHttpResponse response { .body = body };
            response.dropAfter = row.dropAfter;
            return response;
        });
        Request request;
        if (!row.range.empty())
            request.headers["Range"] = row.range;
        const Reply reply = fetch(server.url("/cut"), request);
        // The client can notice the loss only because fewer bytes came than were announced.
        EXPECT_FALSE(reply.error.empty()) << "the client did not notice the missing bytes";
        EXPECT_EQ(reply.header("content-length"), row.contentLength);
        EXPECT_TRUE(row.range.empty() == (reply.status == 200));
        // libsoup gives nothing of a body it could not read whole; a plain socket shows what came.
        if (row.range.empty()) {
            // A second request for the same path, this time read from the socket. There the closed
            // connection is an ordinary end of the stream, so no error is expected and the bytes
            // received can be compared.
            const Reply raw = rawGet(server.port(), "/cut");
            EXPECT_TRUE(raw.error.empty()) << raw.error;
            // Compared as a plain condition, so that a failure prints the number of bytes and not
            // up to 150000 bytes of binary data.
            EXPECT_TRUE(raw.body == row.expected) << raw.body.size() << " bytes came";
        }
    }
}

TEST(DemoSite, EveryLinkOnEveryPageLeadsSomewhereAndTheStartPageReachesEveryPage)
{
    TestHttpServer server(demoSiteRoot());
    registerDemoHandlers(server);

    // Follows the links and style sheets that stay on the site, the way a visitor would.
    const std::regex reference(R"re((?:href|src|action)="([^"]*)")re");
    // Paths are kept as they appear in the links. Addresses of other sites go into their own set
    // and are not fetched, so the test needs no network beyond the local server.
    std::set<std::string> visited;
    std::set<std::string> outside;
    // Taken from the back, so the walk goes deep first; the order makes no difference to the set
    // of pages reached.
    std::vector<std::string> queue = { "/" };
    while (!queue.empty()) {
        const std::string path = queue.back();
        queue.pop_back();
        // Pages link to each other, so a path met before is skipped; without this the loop would
        // never end.
        if (!visited.insert(path).second)
            continue;
        SCOPED_TRACE(path);
        const Reply reply = fetch(server.url(path));
        ASSERT_EQ(reply.status, 200);
        // Style sheets and downloads have to answer too, but only HTML is searched for further
        // links. The type is compared by its start, as a charset may follow.
        if (reply.header("content-type").rfind("text/html", 0) != 0)
            continue;
        for (std::sregex_iterator match(reply.body.begin(), reply.body.end(), reference), end; match != end; ++match) {
            // "site.css" and "/site.css" both become "/site.css": a target without a leading slash
            // is taken from the root of the site.
            const std::string target = (*match)[1];
            if (target.rfind("http:", 0) == 0 || target.rfind("https:", 0) == 0)
                outside.insert(target);
            else if (target == "/login") // the form's target, answered to POST only
                continue;
            else if (target.rfind("data:", 0) != 0)
                queue.push_back(target.front() == '/' ? target : "/" + target);
        }
    }

    // Each of these paths must have been found by following links from "/", so a page that exists
    // but is not linked fails here.
    for (const char* page : { "/index.html", "/windows.html", "/notify.html", "/login.html", "/downloads.html",
             "/unread.html", "/site.css", "/sample.zip", "/download/report.txt", "/download/archive.bin" })
        EXPECT_TRUE(visited.count(page)) << page;
    EXPECT_TRUE(outside.count("https://example.org/"));
    EXPECT_EQ(fetch(server.url("/sample.zip")).header("content-type"), "application/zip");
}

TEST(DemoSite, DownloadsComeAsAttachmentsAndTheArchiveResumesFromAnyOffset)
{
    TestHttpServer server(demoSiteRoot());
    registerDemoHandlers(server);

    struct Row {
        std::string path;
        std::string disposition;
        std::string contentType;
        std::string body;
    };
    // The expected bodies come from the demo site's own functions, so the test follows when their
    // content changes.
    const Row rows[] = {
        { "/download/report.txt", "attachment; filename=\"report.txt\"", "text/plain; charset=utf-8", demoReportText() },
        { "/download/archive.bin", "attachment; filename=\"archive.bin\"", "application/octet-stream", demoArchiveBytes() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const Reply reply = fetch(server.url(row.path));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("content-disposition"), row.disposition);
        EXPECT_EQ(reply.header("content-type"), row.contentType);
        // Comparing the sizes first gives a readable message; the comparison of the bytes below
        // would only say false.
        EXPECT_EQ(reply.body.size(), row.body.size());
        EXPECT_TRUE(reply.body == row.body);
    }
    EXPECT_EQ(demoArchiveBytes().size(), demoArchiveSize);

    // The second byte, a point just past the middle, and the last byte, which leaves a single byte
    // to send.
    for (size_t offset : { size_t(1), demoArchiveSize / 2 + 3, demoArchiveSize - 1 }) {
        SCOPED_TRACE(offset);
        const Reply rest = fetch(server.url("/download/archive.bin"), { .headers = { { "Range", "bytes=" + std::to_string(offset) + "-" } } });
        EXPECT_EQ(rest.status, 206);
        // Positions count from 0, so the last one is the size less one, while the number after the
        // slash is the full size.
        EXPECT_EQ(rest.header("content-range"), "bytes " + std::to_string(offset) + "-" + std::to_string(demoArchiveSize - 1) + "/" + std::to_string(demoArchiveSize));
        EXPECT_TRUE(rest.body == demoArchiveBytes().substr(offset));
    }
}

TEST(DemoSite, LoginSignsInAUserNamedInTheFormAndRefusesAnIncompleteOne)
{
    TestHttpServer server(demoSiteRoot());
    registerDemoHandlers(server);

    struct Row {
        std::string form;
        int status;
        std::string expectedText;
    };
    // The form is decoded first: "+" becomes a space and "%26" an ampersand. The name is then
    // escaped for the page, so "%3Cb%3E" is read as "<b>" and shown as "&lt;b&gt;" instead of
    // turning into markup. An empty user name and a missing password are refused alike.
    const Row rows[] = {
        { "username=ada&password=secret", 200, "Signed in as <strong>ada</strong>" },
        { "username=Grace+Hopper&password=x%26y", 200, "Signed in as <strong>Grace Hopper</strong>" },
        { "username=%3Cb%3Eme%3C%2Fb%3E&password=p", 200, "Signed in as <strong>&lt;b&gt;me&lt;/b&gt;</strong>" },
        { "username=&password=secret", 400, "Both a user name and a password are needed" },
        { "username=ada", 400, "Both a user name and a password are needed" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        const Reply reply = fetch(server.url("/login"),
            { .method = "POST", .body = row.form, .contentType = "application/x-www-form-urlencoded" });
        EXPECT_EQ(reply.status, row.status);
        EXPECT_NE(reply.body.find(row.expectedText), std::string::npos) << reply.body;
        // A cookie has to be present exactly when the sign-in succeeds, so a refused form must not
        // set one.
        EXPECT_EQ(reply.header("set-cookie").empty(), row.status != 200);
    }
    // Five posts so far, one for each row. The GET below would count as well, so this check has to
    // stand before it.
    EXPECT_EQ(server.requestCount("/login"), std::size(rows));

    const Reply visit = fetch(server.url("/login"));
    // The same path sends a visitor who merely opens it on to the login page.
    EXPECT_EQ(visit.status, 303);
    EXPECT_EQ(visit.header("location"), "/login.html");

    // The page's form must post the fields the handler reads.
    const std::string form = fetch(server.url("/login.html")).body;
    for (const char* piece : { "action=\"/login\"", "method=\"post\"", "name=\"username\"", "name=\"password\"", "type=\"password\"" })
        EXPECT_NE(form.find(piece), std::string::npos) << piece;
}

TEST(DemoSite, TheDemoServerPrintsItsAddressFirstAndStopsCleanlyOnTerminationSignals)
{
    // The folder is a string literal supplied by the build and joined to the program's name at
    // compile time.
    const std::string program = SITEWRAP_TEST_BIN_DIR "/sitewrap-demo-server";
    ASSERT_TRUE(fs::exists(program)) << "build the sitewrap-demo-server target first";

    // A server started only to learn a free port. It is destroyed at the end of the block, which
    // releases the port so that the program under test can take it.
    uint16_t freePort = 0;
    {
        TestHttpServer probe;
        freePort = probe.port();
    }
    struct Row {
        int signalNumber;
        std::vector<std::string> arguments;
        std::string expectedPrefix;
    };
    // The first row leaves the choice of port to the program, so only the beginning of its address
    // is known. The second requests a port and can expect the complete address. Each row also ends
    // the program with a different signal.
    const Row rows[] = {
        { SIGTERM, {}, "http://127.0.0.1:" },
        { SIGINT, { "--port", std::to_string(freePort) }, "http://127.0.0.1:" + std::to_string(freePort) + "/" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(strsignal(row.signalNumber));
        std::vector<std::string> arguments = { program };
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        TestProcess process(arguments);
        // Output may arrive in pieces; once a line end is there, the first line is complete and
        // can be cut off as the address.
        ASSERT_TRUE(process.waitForOutput("\n", 30s)) << process.output();
        const std::string output = process.output();
        const std::string baseUrl = output.substr(0, output.find('\n'));
        EXPECT_EQ(baseUrl.rfind(row.expectedPrefix, 0), 0u) << baseUrl;
        // The path of the report is appended to this address without a slash of its own, so the
        // address has to end in one.
        EXPECT_EQ(baseUrl.back(), '/');

        EXPECT_NE(fetch(baseUrl).body.find("Sitewrap Demo"), std::string::npos);
        EXPECT_EQ(fetch(baseUrl + "download/report.txt").body, demoReportText());

        process.signal(row.signalNumber);
        // A process killed by the signal would not end with status 0, so this shows that the
        // program shut itself down.
        EXPECT_EQ(process.waitForExit(30s), 0) << process.output();
    }
    // An unusable port has to end the program by itself with status 2, as no signal is sent here.
    EXPECT_EQ(TestProcess({ program, "--port", "not-a-number" }).waitForExit(30s), 2);
}
