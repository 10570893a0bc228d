#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Every member has an initialiser so that designated initialisers may leave any of them out
// without GCC's -Wmissing-field-initializers.
struct TestHttpRequest {
    std::string method {};
    std::string path {};  // percent-decoded, without the query
    std::string query {}; // as sent, still encoded, without the '?'
    std::map<std::string, std::string> headers {}; // names lower-case; repeated headers joined with ", "
    std::string body {};
};

struct TestHttpResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::map<std::string, std::string> headers {};
    std::string body {};
    // Held back this long before the answer goes out; other requests are answered meanwhile.
    std::chrono::milliseconds delay{0};
    // The headers announce the whole body (after any range), but only this many bytes of it go out;
    // then the connection is dropped, as by a server that dies or lies about Content-Length.
    std::optional<size_t> dropAfter {};
    // The same, but the connection stays open with nothing more coming, until the client gives up
    // or the server goes away: a transfer caught in the middle.
    std::optional<size_t> stallAfter {};
};

// A real HTTP server on 127.0.0.1 (or another loopback address, for a second host) for tests and the demo. It runs libsoup's SoupServer on a thread
// of its own, so it keeps answering while the test's thread is blocked or spinning a GTK main loop.
//
// Every 200 answer to a GET, whether from a handler or a file, honours a single byte range
// (206 with Content-Range, 416 when unsatisfiable) unless the handler sets "Accept-Ranges: none".
class TestHttpServer {
public:
    using Handler = std::function<TestHttpResponse(const TestHttpRequest&)>;

    // Serves the files below documentRoot when it is set. port 0 picks a free one. `address` is a
    // loopback address of this machine: 127.0.0.2 stands for a host other than the site's.
    explicit TestHttpServer(std::string documentRoot = {}, uint16_t port = 0, std::string address = "127.0.0.1");
    // An HTTPS server that shows `certificatePem` (a PEM certificate followed by its private key).
    struct Tls {
        std::string certificatePem;
    };
    TestHttpServer(Tls tls, std::string documentRoot = {}, uint16_t port = 0, std::string address = "127.0.0.1");
    // A certificate and key made now, signed by itself, for `host` (an IP address or a name).
    static std::string selfSignedCertificatePem(const std::string& host);
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t port() const { return m_port; }
    std::string url(const std::string& pathAndQuery = "/") const;

    // Answers requests for exactly this (decoded) path, whatever the method; wins over files.
    // May be called while the server runs. The handler runs on the server's thread, so a handler
    // that waits for the test's thread holds up every other request; use a response delay instead.
    void handle(const std::string& path, Handler handler);

    std::vector<TestHttpRequest> requests() const;
    size_t requestCount(const std::string& path) const;
    // Blocks until a request for path has arrived (one that already arrived counts); none after the timeout.
    std::optional<TestHttpRequest> waitForRequest(const std::string& path, std::chrono::milliseconds timeout) const;

private:
    struct Loop; // the server thread's GLib state and libsoup callbacks
    void record(const TestHttpRequest&);
    std::optional<Handler> handlerFor(const std::string& path) const;
    TestHttpResponse answer(const TestHttpRequest&);
    TestHttpResponse serveFile(const TestHttpRequest&) const;
    void serve(std::promise<uint16_t>& ready);

    std::string m_documentRoot;
    uint16_t m_port = 0;
    std::string m_address;
    std::string m_certificatePem;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::map<std::string, Handler> m_handlers;
    std::vector<TestHttpRequest> m_requests;

    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
};
