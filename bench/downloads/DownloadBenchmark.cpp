// A 1 GiB download over loopback by the application's download queue, beside curl fetching the
// same file from the same server in the same run. Rounds alternate (curl, queue, curl, queue, …) so
// that a change in the machine's load falls on both; the medians are printed with their ratio.
// While each transfer runs, a 10 ms timer on this process's main loop measures how late it fires:
// the queue must leave the main loop free (the window would stutter otherwise); during curl's runs
// nothing of ours works, which gives the idle loop's figures as the reference.
//
// The server is a small one of the benchmark's own: one thread per connection handing the file to
// the socket with sendfile(), so neither client waits on the server.

#include "logic/downloads/KVDownloadQueue.h"

#include <glib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 1,073,741,824 bytes, or 1024 MiB, which is the 1024 that the rates in main() divide by seconds.
constexpr uint64_t fileBytes = uint64_t(1) << 30;
constexpr int rounds = 3;
constexpr guint tickMilliseconds = 10;

double nowSeconds()
{
    return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

// The constructor returns with the socket already listening, so a client may connect at once.
// Connection threads are detached and read m_file through this object, so it has to outlive the
// transfers; main() keeps it for all rounds.
class SendfileServer {
public:
    explicit SendfileServer(std::string file)
        : m_file(std::move(file))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays zero, so the kernel picks a free one; getsockname() then reads back
        // which, for url().
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0) {
            std::perror("bench server");
            std::exit(1);
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~SendfileServer()
    {
        // Set before the shutdown, which wakes the blocked accept4() with an error: serve() then
        // tests the flag again and leaves its loop, and join() can return.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/file.bin"; }

private:
    void serve()
    {
        while (!m_stopping) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::thread([this, connection] { answer(connection); }).detach();
        }
    }

    void answer(int connection)
    {
        std::string request;
        char buffer[4096];
        // The request may arrive in several pieces, so reading goes on until the blank line that
        // ends its headers. Its content is not looked at: any request gets the whole file.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(connection);
                return;
            }
            request.append(buffer, static_cast<size_t>(got));
        }
        int file = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(file, &info);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(info.st_size)
            + "\r\nConnection: close\r\n\r\n";
        ::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
        off_t offset = 0;
        while (offset < info.st_size) {
            // sendfile() may send less than asked and moves offset on by what it sent, so the next
            // turn continues from there.
            ssize_t sent = ::sendfile(connection, file, &offset, static_cast<size_t>(info.st_size - offset));
            if (sent <= 0)
                break;
        }
        ::close(file);
        ::shutdown(connection, SHUT_WR);
        // Drains until the client closes, so the last bytes are not reset away.
        while (::recv(connection, buffer, sizeof buffer, 0) > 0) { }
        ::close(connection);
    }

    std::string m_file;
    int m_listener = -1;
    uint16_t m_port = 0;
    // Written by the destroying thread while the accept thread reads it, hence atomic.
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

// How late each tick of a 10 ms timer on the main loop came, in milliseconds.
class LatenessProbe {
public:
    void start()
    {
        // Set afresh for each transfer, so the pause between two runs is not counted as lateness.
        // The samples are kept and pool over the rounds.
        m_expected = nowSeconds() + tickMilliseconds / 1000.0;
        m_source = g_timeout_add(tickMilliseconds, &LatenessProbe::tick, this);
    }
    void stop() { g_source_remove(m_source); }
    std::vector<double>& samples() { return m_samples; }

private:
    static gboolean tick(gpointer data)
    {
        auto* probe = static_cast<LatenessProbe*>(data);
        const double now = nowSeconds();
        probe->m_samples.push_back(std::max(0.0, (now - probe->m_expected) * 1000.0));
        // The next due time counts from when this tick really came, so one delay is recorded once.
        // A tick due at 10 ms that comes at 14 gives 4 and moves the next to 24; if that one is
        // punctual it gives 0.
        probe->m_expected = now + tickMilliseconds / 1000.0;
        return G_SOURCE_CONTINUE;
    }
    double m_expected = 0;
    guint m_source = 0;
    std::vector<double> m_samples;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even number of values this is the upper of the two middle ones; with the three
    // rounds it is the second smallest. No values give 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    // The index is cut to a whole number and held inside the list. For 150 values, 0.99 gives
    // index 148, and 1.0 gives 150, held to 149, which is the maximum.
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

void makeSourceFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> block(1 << 20);
    // The shifts and exclusive-ors below can never leave zero, so the starting state must not be
    // zero.
    uint64_t state = 88172645463325252ull;
    for (auto& byte : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state);
    }
    for (uint64_t written = 0; written < fileBytes; written += block.size()) {
        block[0] = static_cast<char>(written >> 20); // no two blocks alike
        // A short write counts as a failure too, since the transfers are checked against the full
        // size.
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            std::perror("bench source file");
            std::exit(1);
        }
    }
    ::close(fd);
}

// Runs curl while the main loop turns, so the probe measures the idle loop meanwhile.
double runCurl(const std::string& url, const std::string& target, LatenessProbe& probe)
{
    // With --fail an HTTP error gives a non-zero exit status, which the check after the loop
    // catches.
    const char* argv[] = { "curl", "--silent", "--show-error", "--fail", "-o", target.c_str(), url.c_str(), nullptr };
    GPid child = 0;
    GError* error = nullptr;
    // Taken before the spawn, so curl's time includes starting its process.
    const double start = nowSeconds();
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status for the child watch below; without it GLib
    // would reap the child itself and the watch could not report it.
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                       &child, &error)) {
        std::fprintf(stderr, "curl cannot run: %s\n", error->message);
        std::exit(1);
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 0;
    struct Watch {
        GMainLoop* loop;
        int* status;
    } watch { loop, &status };
    probe.start();
    g_child_watch_add(
        child,
        [](GPid pid, gint exitStatus, gpointer data) {
            auto* watch = static_cast<Watch*>(data);
            *watch->status = exitStatus;
            g_spawn_close_pid(pid);
            g_main_loop_quit(watch->loop);
        },
        &watch);
    // Returns only once the watch has stored the status and quit the loop, so the callback's
    // pointers into this stack frame stay valid while it needs them.
    g_main_loop_run(loop);
    const double seconds = nowSeconds() - start;
    probe.stop();
    g_main_loop_unref(loop);
    if (!g_spawn_check_wait_status(status, nullptr) || fs::file_size(target) != fileBytes) {
        std::fprintf(stderr, "curl did not fetch the whole file\n");
        std::exit(1);
    }
    return seconds;
}

double runQueue(const std::string& url, const std::string& target, LatenessProbe& probe)
{
    // A new queue for each round, so no operation carries over from the round before.
    KVDownloadQueue queue({});
    auto operation = KVDownloadOperation::make({ .path = target, .url = url });
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::pair<KVDownloadOperation*, GMainLoop*> watched { operation.get(), loop };
    // Only to notice the end: the list reads the queue this way, once a second at most.
    guint watcher = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            auto* pair = static_cast<std::pair<KVDownloadOperation*, GMainLoop*>*>(data);
            // Polled every 5 ms, so the measured time can run a few milliseconds past the real
            // end. This only ends the wait; whether the transfer succeeded is decided after the
            // loop.
            if (pair->first->opsDone())
                g_main_loop_quit(pair->second);
            return G_SOURCE_CONTINUE;
        },
        &watched);
    const double start = nowSeconds();
    probe.start();
    queue.addDownloadOperation(operation);
    g_main_loop_run(loop);
    const double seconds = nowSeconds() - start;
    probe.stop();
    // The callback keeps itself scheduled and points at `watched` on this stack, so it must be
    // removed before the function returns.
    g_source_remove(watcher);
    g_main_loop_unref(loop);
    if (operation->done() != KVDownloadOperation::State::Finished || fs::file_size(target) != fileBytes) {
        std::fprintf(stderr, "the queue did not fetch the whole file: %s\n", operation->failureReason().c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main()
{
    // A writable array, because mkdtemp() replaces the six X characters in place.
    char pattern[] = "/var/tmp/sitewrap-bench-downloads-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("bench folder");
        return 1;
    }
    const std::string folder = pattern;
    const std::string source = folder + "/file.bin";
    std::printf("Writing the 1 GiB file to serve…\n");
    makeSourceFile(source);
    SendfileServer server(source);

    std::vector<double> curlSeconds;
    std::vector<double> queueSeconds;
    // Each probe serves all rounds of its kind, so the final lateness figures cover every tick and
    // not a median of rounds.
    LatenessProbe idleProbe;
    LatenessProbe queueProbe;
    for (int round = 1; round <= rounds; ++round) {
        const std::string curlTarget = folder + "/curl.bin";
        curlSeconds.push_back(runCurl(server.url(), curlTarget, idleProbe));
        // Removed before the next transfer, so each run writes a new file and the disk holds at
        // most the source and one copy.
        fs::remove(curlTarget);
        const std::string queueTarget = folder + "/queue.bin";
        queueSeconds.push_back(runQueue(server.url(), queueTarget, queueProbe));
        fs::remove(queueTarget);
        std::printf("round %d: curl %.0f MiB/s, queue %.0f MiB/s\n", round, 1024 / curlSeconds.back(), 1024 / queueSeconds.back());
    }
    fs::remove_all(folder);

    // The median is taken over the times and then turned into a rate: 0.5 s gives 2048 MiB/s.
    const double curlRate = 1024 / median(curlSeconds);
    const double queueRate = 1024 / median(queueSeconds);
    std::printf("\n1 GiB over loopback, median of %d rounds\n", rounds);
    std::printf("  curl -o          %8.0f MiB/s\n", curlRate);
    std::printf("  download queue   %8.0f MiB/s\n", queueRate);
    std::printf("  ratio            %8.2fx curl (target >= 0.95x)\n", queueRate / curlRate);
    std::printf("\nMain-loop lateness of a %u ms timer (ms): median, p99, max\n", tickMilliseconds);
    std::printf("  during the queue's transfers  %6.2f %6.2f %6.2f  (%zu ticks)\n", median(queueProbe.samples()),
                percentile(queueProbe.samples(), 0.99), percentile(queueProbe.samples(), 1.0), queueProbe.samples().size());
    std::printf("  idle, during curl's           %6.2f %6.2f %6.2f  (%zu ticks)\n", median(idleProbe.samples()),
                percentile(idleProbe.samples(), 0.99), percentile(idleProbe.samples(), 1.0), idleProbe.samples().size());
    // The target ratio is only printed. Missing it does not change the exit status, while a failed
    // setup or transfer has already ended the program with 1.
    return 0;
}
