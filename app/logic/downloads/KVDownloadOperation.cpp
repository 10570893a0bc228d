#include "logic/downloads/KVDownloadOperation.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/downloads/KVDownloadFileName.h"

#include <libsoup/soup.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using State = KVDownloadOperation::State;

// Large reads keep the per-byte cost of the transfer down to the copy itself; loopback and fast
// links hand over far more than a page per wake-up.
constexpr size_t readBufferBytes = 1 << 20;
// A transfer with no byte for this long is a dead connection, not a slow one.
constexpr guint sessionTimeoutSeconds = 60;
// Finding the target taken at the finish again and again means another program keeps creating
// files there; give up rather than spin.
constexpr int mostRenameTries = 16;

// A connection that drops in the middle of a file is usually a moment's trouble (a server restart,
// a network change): the download goes on from its bytes by itself, a little later each time, and
// only a server that keeps failing without sending anything new makes the user decide.
constexpr int mostAutomaticResumes = 3;

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string partialPathFor(const std::string& path)
{
    return path + ".part";
}

double monotonicSeconds()
{
    return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

// Runs `work` on `context`'s thread at its next iteration, never inside the caller: a broadcast
// posted from inside cancelDownload() would reach observers that are still in the middle of a call.
void invokeLater(GMainContext* context, std::function<void()> work, guint afterSeconds = 0)
{
    GSource* source = afterSeconds ? g_timeout_source_new_seconds(afterSeconds) : g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

// A folder the user chose that cannot take the file is worth naming; any other failure to create
// the partial file is told as the system tells it.
std::string openFailureReason(int cause, const std::string& partialPath)
{
    const std::string folder = folderOf(partialPath);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "The downloads folder " + folder + " does not exist";
    if (cause == EACCES || cause == EROFS || cause == EPERM)
        return "The downloads folder " + folder + " is read-only";
    return std::strerror(cause);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

uint64_t sizeOnDisk(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Moves without replacing: a file that appeared at the target since the download began is the
// user's and stays.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

struct KVDownloadOperation::Private {
    // Guards every field below that is not atomic; never held while calling out (host, engine,
    // broadcasts), so callers may take their own locks in any order with it.
    mutable std::mutex lock;

    Request request;
    std::string fileName;
    State done = State::Waiting;
    bool wait = true;
    bool isCanceled = false;
    bool isStale = false;
    bool isStaleTrying = false;
    int staleRetries = 0;
    bool canceling = false;
    std::string failureReason;
    // The last reason a fresh transfer could not begin, for when the queue gives up on it.
    std::string staleReason;
    std::string mimeType;
    std::optional<ResumeData> resData;
    // Automatic resumes in a row that brought no new byte, and the bytes the current transfer
    // began from.
    int automaticResumes = 0;
    uint64_t bytesAtLaunch = 0;
    // It was under way, or due to go, when the application quit: the next start takes it up again.
    bool resumeAtNextStart = false;
    double dateStartDownload = 0;

    int downloadType = 0;
    std::unique_ptr<EngineDownload> engine;

    Host host;
    GMainContext* mainContext = nullptr;

    // What runs now: nothing, a wait for the cookie answer, or the worker's transfer.
    enum class Phase { Idle, AwaitingCookies, Transferring } phase = Phase::Idle;
    // Bumped by every launch and every cancel, so a cookie answer for an abandoned launch is dropped.
    uint64_t generation = 0;
    std::thread worker;
    KVGObjectRef<GCancellable> cancellable;

    std::atomic<uint64_t> downloaded { 0 };
    std::atomic<int64_t> expected { -1 };

    ~Private()
    {
        if (mainContext)
            g_main_context_unref(mainContext);
    }
};

// How one transfer ended, handed from the worker to the operation.
struct KVDownloadOperation::Outcome {
    enum class Kind { Finished, Cancelled, Failed, NotBegun } kind = Kind::Failed;
    std::string reason;
    std::optional<KVDownloadOperation::ResumeData> resumeData;
    // Set when the finished file had to take another name.
    std::string finalPath;
    // The move of the finished file failed: the row shows the error in the name.
    bool moveFailed = false;
    // The connection went away (dropped, or fewer bytes than promised) with resume data to go on from.
    bool interrupted = false;
};

struct KVDownloadOperation::TransferPlan {
    std::string url;
    std::string path;
    std::string cookieHeader;
    std::string userAgent;
    std::string referrer;
    // Go on from the partial file's bytes; otherwise begin at byte 0.
    bool resume = false;
    std::string validator;
};

KVDownloadOperation::KVDownloadOperation(Request request)
    : d(std::make_unique<Private>())
{
    d->fileName = KVDownloadFileName::lastPathComponent(request.path);
    d->request = std::move(request);
}

KVDownloadOperation::~KVDownloadOperation()
{
    if (d->cancellable)
        g_cancellable_cancel(d->cancellable.get());
    if (d->worker.joinable()) {
        // The worker holds a reference while it runs, so the last one may go on the worker itself.
        if (d->worker.get_id() == std::this_thread::get_id())
            d->worker.detach();
        else
            d->worker.join();
    }
}

std::shared_ptr<KVDownloadOperation> KVDownloadOperation::make(Request request)
{
    return std::shared_ptr<KVDownloadOperation>(new KVDownloadOperation(std::move(request)));
}

std::shared_ptr<KVDownloadOperation> KVDownloadOperation::makeEngineDownload(Request request, std::unique_ptr<EngineDownload> engine)
{
    auto operation = make(std::move(request));
    operation->d->downloadType = 1;
    operation->d->engine = std::move(engine);
    return operation;
}

std::shared_ptr<KVDownloadOperation> KVDownloadOperation::restored(Request request, ResumeData resumeData, bool resumeAtStart)
{
    auto operation = make(std::move(request));
    if (!resumeAtStart) {
        operation->d->done = State::Cancelled;
        operation->d->wait = false;
        operation->d->isCanceled = true;
    }
    operation->d->resData = std::move(resumeData);
    operation->d->downloaded = operation->d->resData->bytes;
    return operation;
}

void KVDownloadOperation::setHost(Host host)
{
    std::lock_guard guard(d->lock);
    d->host = std::move(host);
    if (!d->mainContext)
        d->mainContext = g_main_context_ref_thread_default();
}

void KVDownloadOperation::moveTo(const std::string& path)
{
    std::lock_guard guard(d->lock);
    d->request.path = path;
    d->fileName = KVDownloadFileName::lastPathComponent(path);
}

// Every broadcast of the operation goes out on the main context, with the operation as payload.
static void postOnMain(GMainContext* context, std::shared_ptr<KVDownloadOperation> operation,
                       std::vector<const KVBroadcast<KVDownloadEvent>*> broadcasts, std::function<void()> then = {})
{
    invokeLater(context, [operation = std::move(operation), broadcasts = std::move(broadcasts), then = std::move(then)] {
        auto& center = KVNotificationCenter::defaultCenter();
        for (const auto* broadcast : broadcasts)
            center.post(*broadcast, KVDownloadEvent { operation });
        if (then)
            then();
    });
}

void KVDownloadOperation::start()
{
    std::unique_lock guard(d->lock);
    // The pass decided from a snapshot; the user may have cancelled it since.
    if (!d->wait || d->isCanceled || d->done != State::Waiting)
        return;
    d->wait = false;
    if (d->downloadType == 1) {
        guard.unlock();
        auto self = shared_from_this();
        invokeLater(d->mainContext, [self] {
            std::unique_lock guard(self->d->lock);
            if (self->d->isCanceled || !self->d->engine)
                return;
            self->d->done = State::Downloading;
            self->d->dateStartDownload = monotonicSeconds();
            const std::string path = self->d->request.path;
            guard.unlock();
            self->d->engine->setDestination(path);
            KVNotificationCenter::defaultCenter().post(KVBroadcasts::downloadStarted, KVDownloadEvent { self });
        });
        return;
    }
    // One taken up again after a restart goes on from the bytes it had.
    const bool fromResumeData = d->resData.has_value();
    guard.unlock();
    launch(fromResumeData);
}

void KVDownloadOperation::retry()
{
    {
        std::lock_guard guard(d->lock);
        if (!d->isStale || d->isStaleTrying || d->isCanceled || d->phase != Private::Phase::Idle)
            return;
        d->isStaleTrying = true;
        d->wait = false;
        ++d->staleRetries;
    }
    launch(false);
}

void KVDownloadOperation::giveUp(const std::string& reason)
{
    std::string staleReason;
    {
        std::lock_guard guard(d->lock);
        if (!d->isStale || d->phase != Private::Phase::Idle || hasEndedLocked())
            return;
        d->isStale = false;
        d->isStaleTrying = false;
        d->done = State::Failed;
        d->failureReason = d->staleReason.empty() ? reason : reason + ": " + d->staleReason;
        staleReason = d->failureReason;
    }
    g_message("a download was given up: %s", staleReason.c_str());
    announceEnd(false);
}

void KVDownloadOperation::resume()
{
    std::unique_lock guard(d->lock);
    // The engine cannot take a cancelled download of its own up again; the row keeps its state.
    if (d->downloadType == 1)
        return;
    if (d->phase == Private::Phase::Transferring && d->canceling) {
        // The cancelled transfer is still writing its last bytes; its resume data comes with its end.
        std::thread finishing = std::move(d->worker);
        guard.unlock();
        if (finishing.joinable())
            finishing.join();
        guard.lock();
    }
    if (d->phase != Private::Phase::Idle)
        return;
    if (d->isStale) {
        d->isCanceled = false;
        d->isStaleTrying = true;
        d->wait = false;
        d->done = State::Waiting;
        guard.unlock();
        launch(false);
        return;
    }
    if (d->resData && (d->done == State::Cancelled || d->done == State::Failed)) {
        d->isCanceled = false;
        d->automaticResumes = 0;
        d->wait = false;
        d->done = State::Resuming;
        d->failureReason.clear();
        guard.unlock();
        launch(true);
        return;
    }
    if (d->wait && d->isCanceled && d->done == State::Waiting) {
        // Cancelled before it began: it goes back to waiting for a free place, and wait stays
        // true so the queue's pass still starts it (resuming here would run a fourth transfer).
        d->isCanceled = false;
        Host host = d->host;
        guard.unlock();
        if (host.changed)
            host.changed();
    }
}

void KVDownloadOperation::cancelDownload()
{
    std::unique_lock guard(d->lock);
    if (hasEndedLocked() && d->done != State::Cancelled && !d->isStale)
        return;
    d->isCanceled = true;
    if (d->downloadType == 1) {
        if (!d->engine || d->done == State::Cancelled)
            return;
        d->done = State::Cancelled;
        guard.unlock();
        d->engine->cancel();
        announceEnd(false);
        return;
    }
    switch (d->phase) {
    case Private::Phase::Transferring:
        if (d->canceling)
            return;
        d->canceling = true;
        d->done = State::Cancelled;
        ++d->generation;
        g_cancellable_cancel(d->cancellable.get());
        return;
    case Private::Phase::AwaitingCookies:
        ++d->generation;
        d->phase = Private::Phase::Idle;
        d->done = State::Cancelled;
        d->isStaleTrying = false;
        if (!d->resData)
            d->resData = ResumeData { d->request.url, partialPathFor(d->request.path), 0, {} };
        guard.unlock();
        announceEnd(false);
        return;
    case Private::Phase::Idle:
        if (d->isStale || d->done == State::Resuming) {
            // Nothing runs for it; cancelled, it waits for the user's resume instead of a retry.
            d->done = State::Cancelled;
            guard.unlock();
            announceEnd(false);
        }
        // Never started: it stays waiting, and the queue leaves it be until the user resumes it.
        return;
    }
}

void KVDownloadOperation::engineDownloadEnded(State done, std::string reason)
{
    {
        std::lock_guard guard(d->lock);
        if (d->downloadType != 1 || (done != State::Finished && done != State::Failed && done != State::Cancelled))
            return;
        if (d->done == done)
            return;
        d->done = done;
        d->failureReason = done == State::Failed ? std::move(reason) : std::string();
        if (done == State::Cancelled)
            d->isCanceled = true;
    }
    announceEnd(done == State::Finished);
}

void KVDownloadOperation::stopAndJoin()
{
    std::unique_lock guard(d->lock);
    // What the user did not stop goes on at the next start; what the user cancelled stays so.
    d->resumeAtNextStart = d->downloadType == 0 && !d->isCanceled
        && (d->phase != Private::Phase::Idle || d->done == State::Resuming || (d->wait && d->done == State::Waiting));
    if (d->phase != Private::Phase::Idle && !d->canceling) {
        guard.unlock();
        cancelDownload();
        guard.lock();
    }
    std::thread worker = std::move(d->worker);
    guard.unlock();
    if (worker.joinable())
        worker.join();
}

void KVDownloadOperation::discardPartialFile()
{
    std::unique_lock guard(d->lock);
    if (d->phase != Private::Phase::Idle || d->downloadType == 1)
        return;
    std::string partial = d->resData ? d->resData->partialPath : partialPathFor(d->request.path);
    d->resData.reset();
    guard.unlock();
    ::unlink(partial.c_str());
}

std::optional<KVDownloadOperation::Kept> KVDownloadOperation::keptOverRestart() const
{
    std::lock_guard guard(d->lock);
    if (d->downloadType == 1 || d->done == State::Finished)
        return std::nullopt;
    if (d->resData)
        return Kept { d->request, *d->resData, d->resumeAtNextStart };
    if (d->done == State::Failed)
        return std::nullopt;
    return Kept { d->request, ResumeData { d->request.url, partialPathFor(d->request.path), 0, {} }, d->resumeAtNextStart };
}

// ---- The transfer ----

void KVDownloadOperation::launch(bool fromResumeData)
{
    std::unique_lock guard(d->lock);
    if (d->phase != Private::Phase::Idle)
        return;
    d->phase = Private::Phase::AwaitingCookies;
    d->bytesAtLaunch = fromResumeData && d->resData ? d->resData->bytes : 0;
    const uint64_t generation = ++d->generation;
    d->dateStartDownload = monotonicSeconds();
    const std::string url = d->resData && fromResumeData ? d->resData->url : d->request.url;
    GMainContext* context = d->mainContext;
    guard.unlock();

    auto self = shared_from_this();
    // The cookie store belongs to the main thread; its answer may come later, on the main thread.
    invokeLater(context, [self, generation, url, fromResumeData] {
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::downloadStarted, KVDownloadEvent { self });
        Host host;
        {
            std::lock_guard guard(self->d->lock);
            host = self->d->host;
        }
        std::weak_ptr<KVDownloadOperation> weak = self;
        auto answer = [weak, generation, fromResumeData](std::string cookieHeader) {
            if (auto operation = weak.lock())
                operation->beginTransfer(generation, fromResumeData, std::move(cookieHeader));
        };
        if (host.cookiesForUrl)
            host.cookiesForUrl(url, answer);
        else
            answer({});
    });
}

void KVDownloadOperation::beginTransfer(uint64_t generation, bool fromResumeData, std::string cookieHeader)
{
    std::unique_lock guard(d->lock);
    if (generation != d->generation || d->phase != Private::Phase::AwaitingCookies)
        return;
    TransferPlan plan;
    plan.path = d->request.path;
    plan.cookieHeader = std::move(cookieHeader);
    plan.userAgent = d->request.userAgent;
    plan.referrer = d->request.referrer;
    if (fromResumeData && d->resData) {
        plan.url = d->resData->url;
        plan.resume = true;
        plan.validator = d->resData->validator;
    } else {
        plan.url = d->request.url;
    }
    d->phase = Private::Phase::Transferring;
    d->canceling = false;
    d->cancellable = KVGObjectRef<GCancellable>::adopt(g_cancellable_new());
    KVGObjectRef<GCancellable> cancellable = KVGObjectRef<GCancellable>::retain(d->cancellable.get());
    std::thread previous = std::move(d->worker);
    auto self = shared_from_this();
    d->worker = std::thread([self, plan = std::move(plan), cancellable = std::move(cancellable)]() mutable {
        self->transferEnded(self->transfer(plan, cancellable.get()));
    });
    guard.unlock();
    // The previous transfer has ended already (the phase was idle); this only collects its thread.
    if (previous.joinable())
        previous.join();
}

namespace {

std::string statusReason(SoupMessage* message)
{
    const guint status = soup_message_get_status(message);
    const char* phrase = soup_status_get_phrase(status);
    if (!phrase || !*phrase)
        phrase = soup_message_get_reason_phrase(message);
    std::string reason = "The server answered " + std::to_string(status);
    if (phrase && *phrase)
        reason += std::string(" ") + phrase;
    return reason;
}

// An ETag names the exact bytes; a weak one may not be used for a range, so the date stands in.
std::string validatorOf(SoupMessageHeaders* headers)
{
    const char* etag = soup_message_headers_get_one(headers, "ETag");
    if (etag && *etag && std::strncmp(etag, "W/", 2) != 0)
        return etag;
    const char* modified = soup_message_headers_get_one(headers, "Last-Modified");
    return modified ? modified : "";
}

std::string originOf(GUri* uri)
{
    if (!uri)
        return {};
    const char* host = g_uri_get_host(uri);
    return std::string(g_uri_get_scheme(uri)) + "://" + (host ? host : "") + ":" + std::to_string(g_uri_get_port(uri));
}

// Called as libsoup follows a redirect, before the next request goes out.
void forgetCookiesAcrossOrigins(SoupMessage* message, gpointer firstOrigin)
{
    if (originOf(soup_message_get_uri(message)) != *static_cast<const std::string*>(firstOrigin))
        soup_message_headers_remove(soup_message_get_request_headers(message), "Cookie");
}

} // namespace

// Runs on the worker thread with a session of its own; touches the operation only through its
// atomics and, briefly, its lock.
KVDownloadOperation::Outcome KVDownloadOperation::transfer(const TransferPlan& plan, GCancellable* cancellable)
{
    const std::string partialPath = partialPathFor(plan.path);
    Outcome outcome;
    auto resumeData = [&](uint64_t bytes, const std::string& validator) {
        return ResumeData { plan.url, partialPath, bytes, validator };
    };

    const int fd = ::open(partialPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        outcome.kind = Outcome::Kind::Failed;
        outcome.reason = openFailureReason(errno, partialPath);
        return outcome;
    }
    struct FdCloser {
        int fd;
        ~FdCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer { fd };

    uint64_t offset = plan.resume ? sizeOnDisk(fd) : 0;
    std::string validator = plan.validator;
    if (!plan.resume && ::ftruncate(fd, 0) != 0) {
        outcome.reason = std::strerror(errno);
        return outcome;
    }
    d->downloaded.store(offset, std::memory_order_relaxed);

    // libsoup ties a session's work to the thread-default context it was made under; the scope
    // outlives every libsoup object of the transfer, which are declared after it.
    struct ContextScope {
        GMainContext* context = g_main_context_new();
        ContextScope() { g_main_context_push_thread_default(context); }
        ~ContextScope()
        {
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        }
    } contextScope;
    KVGObjectRef<SoupSession> session = KVGObjectRef<SoupSession>::adopt(soup_session_new());
    g_object_set(session.get(), "timeout", sessionTimeoutSeconds, nullptr);
    if (!plan.userAgent.empty())
        g_object_set(session.get(), "user-agent", plan.userAgent.c_str(), nullptr);
    // The bytes on disk must be the bytes the server counts, or a Range would point elsewhere.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);

    auto finish = [](Outcome result) { return result; };

    std::vector<char> buffer(readBufferBytes);
    // A second round only when the server would not go on from the partial file.
    for (int round = 0; round < 2; ++round) {
        KVGObjectRef<SoupMessage> message = KVGObjectRef<SoupMessage>::adopt(soup_message_new("GET", plan.url.c_str()));
        if (!message) {
            outcome.kind = Outcome::Kind::Failed;
            outcome.reason = "The address of the download is not valid";
            ::unlink(partialPath.c_str());
            return finish(outcome);
        }
        SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message.get());
        if (!plan.cookieHeader.empty()) {
            soup_message_headers_replace(requestHeaders, "Cookie", plan.cookieHeader.c_str());
            // The cookies are the page's site's: a redirect to another origin must not carry them.
            g_signal_connect_data(message.get(), "restarted", G_CALLBACK(forgetCookiesAcrossOrigins),
                                  new std::string(originOf(soup_message_get_uri(message.get()))),
                                  [](gpointer origin, GClosure*) { delete static_cast<std::string*>(origin); }, GConnectFlags(0));
        }
        if (!plan.referrer.empty())
            soup_message_headers_replace(requestHeaders, "Referer", plan.referrer.c_str());
        if (offset > 0) {
            const std::string range = "bytes=" + std::to_string(offset) + "-";
            soup_message_headers_replace(requestHeaders, "Range", range.c_str());
            if (!validator.empty())
                soup_message_headers_replace(requestHeaders, "If-Range", validator.c_str());
        }

        KVGError error;
        KVGObjectRef<GInputStream> body = KVGObjectRef<GInputStream>::adopt(soup_session_send(session.get(), message.get(), cancellable, error.out()));
        if (!body) {
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                outcome.kind = Outcome::Kind::Cancelled;
                outcome.resumeData = resumeData(offset, validator);
                return finish(outcome);
            }
            outcome.kind = plan.resume ? Outcome::Kind::Failed : Outcome::Kind::NotBegun;
            outcome.reason = error ? error->message : "The connection failed";
            outcome.interrupted = plan.resume;
            if (plan.resume)
                outcome.resumeData = resumeData(offset, validator);
            else
                ::unlink(partialPath.c_str());
            return finish(outcome);
        }

        const guint status = soup_message_get_status(message.get());
        SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
        if (offset > 0 && status == SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE) {
            // The file changed or shrank: the bytes on disk are worth nothing now.
            offset = 0;
            validator.clear();
            g_input_stream_close(body.get(), nullptr, nullptr);
            if (::ftruncate(fd, 0) != 0) {
                outcome.reason = std::strerror(errno);
                return finish(outcome);
            }
            d->downloaded.store(0, std::memory_order_relaxed);
            continue;
        }
        if (status >= 400 || !SOUP_STATUS_IS_SUCCESSFUL(status)) {
            outcome.kind = Outcome::Kind::Failed;
            outcome.reason = statusReason(message.get());
            if (offset > 0)
                outcome.resumeData = resumeData(offset, validator);
            else
                ::unlink(partialPath.c_str());
            return finish(outcome);
        }

        int64_t total = -1;
        goffset rangeStart = 0;
        goffset rangeEnd = 0;
        goffset rangeTotal = -1;
        if (status == SOUP_STATUS_PARTIAL_CONTENT && offset > 0
            && soup_message_headers_get_content_range(headers, &rangeStart, &rangeEnd, &rangeTotal)
            && static_cast<uint64_t>(rangeStart) == offset) {
            if (::lseek(fd, 0, SEEK_END) < 0) {
                outcome.reason = std::strerror(errno);
                return finish(outcome);
            }
            total = rangeTotal;
            if (const std::string fresh = validatorOf(headers); !fresh.empty())
                validator = fresh;
        } else {
            // A whole body (200, or a range that does not start at our bytes): begin again at 0.
            if (offset > 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0)) {
                outcome.reason = std::strerror(errno);
                return finish(outcome);
            }
            offset = 0;
            validator = validatorOf(headers);
            if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
                total = soup_message_headers_get_content_length(headers);
        }
        {
            std::lock_guard guard(d->lock);
            const char* type = soup_message_headers_get_content_type(headers, nullptr);
            d->mimeType = type ? type : "";
            if (d->done != State::Cancelled)
                d->done = State::Downloading;
            d->isStale = false;
            d->isStaleTrying = false;
            d->staleReason.clear();
        }
        d->expected.store(total, std::memory_order_relaxed);
        d->downloaded.store(offset, std::memory_order_relaxed);

        uint64_t received = offset;
        for (;;) {
            KVGError readError;
            const gssize got = g_input_stream_read(body.get(), buffer.data(), buffer.size(), cancellable, readError.out());
            if (got < 0) {
                if (g_error_matches(readError.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    outcome.kind = Outcome::Kind::Cancelled;
                } else {
                    outcome.kind = Outcome::Kind::Failed;
                    outcome.reason = "The connection was lost before the whole file arrived";
                    outcome.interrupted = true;
                }
                outcome.resumeData = resumeData(sizeOnDisk(fd), validator);
                return finish(outcome);
            }
            if (got == 0)
                break;
            if (!writeAll(fd, buffer.data(), static_cast<size_t>(got))) {
                outcome.kind = Outcome::Kind::Failed;
                outcome.reason = std::strerror(errno);
                outcome.resumeData = resumeData(sizeOnDisk(fd), validator);
                return finish(outcome);
            }
            received += static_cast<uint64_t>(got);
            d->downloaded.store(received, std::memory_order_relaxed);
        }
        g_input_stream_close(body.get(), nullptr, nullptr);
        if (total >= 0 && received < static_cast<uint64_t>(total)) {
            outcome.kind = Outcome::Kind::Failed;
            outcome.reason = "The server sent " + std::to_string(received) + " of " + std::to_string(total) + " bytes";
            outcome.interrupted = true;
            outcome.resumeData = resumeData(sizeOnDisk(fd), validator);
            return finish(outcome);
        }
        break;
    }
    if (::close(closer.fd) != 0) {
        closer.fd = -1;
        outcome.kind = Outcome::Kind::Failed;
        outcome.reason = std::strerror(errno);
        outcome.resumeData = resumeData(0, {});
        return finish(outcome);
    }
    closer.fd = -1;

    // The target may have been taken while the bytes came: the finished file takes the next free name.
    std::string target = plan.path;
    int cause = 0;
    for (int tries = 0; tries < mostRenameTries; ++tries) {
        cause = renameNoReplace(partialPath, target);
        if (cause != EEXIST)
            break;
        Host host;
        {
            std::lock_guard guard(d->lock);
            host = d->host;
        }
        std::string free = host.freePath ? host.freePath(target) : std::string();
        if (free.empty() || free == target)
            break;
        target = free;
    }
    if (cause != 0) {
        outcome.kind = Outcome::Kind::Failed;
        outcome.moveFailed = true;
        outcome.reason = std::strerror(cause);
        return finish(outcome);
    }
    outcome.kind = Outcome::Kind::Finished;
    outcome.finalPath = target;
    return finish(outcome);
}

void KVDownloadOperation::transferEnded(Outcome outcome)
{
    bool finishedWell = false;
    bool ended = true;
    guint resumeAfterSeconds = 0;
    {
        std::lock_guard guard(d->lock);
        d->phase = Private::Phase::Idle;
        d->canceling = false;
        switch (outcome.kind) {
        case Outcome::Kind::Finished:
            if (!outcome.finalPath.empty() && outcome.finalPath != d->request.path) {
                d->request.path = outcome.finalPath;
                d->fileName = KVDownloadFileName::lastPathComponent(outcome.finalPath);
            }
            d->done = State::Finished;
            d->isStale = false;
            d->isStaleTrying = false;
            d->isCanceled = false;
            d->resData.reset();
            d->failureReason.clear();
            if (d->expected.load(std::memory_order_relaxed) < 0)
                d->expected.store(static_cast<int64_t>(d->downloaded.load(std::memory_order_relaxed)), std::memory_order_relaxed);
            finishedWell = true;
            break;
        case Outcome::Kind::Cancelled:
            d->done = State::Cancelled;
            d->isStaleTrying = false;
            if (outcome.resumeData)
                d->resData = outcome.resumeData;
            break;
        case Outcome::Kind::NotBegun:
            if (d->isCanceled) {
                d->done = State::Cancelled;
                d->isStaleTrying = false;
                break;
            }
            // Nothing arrived: the queue tries a fresh transfer at a later pass.
            d->isStale = true;
            d->isStaleTrying = false;
            d->staleReason = outcome.reason;
            d->done = State::Waiting;
            ended = false;
            break;
        case Outcome::Kind::Failed:
            if (outcome.interrupted && outcome.resumeData && !d->isCanceled) {
                if (outcome.resumeData->bytes > d->bytesAtLaunch)
                    d->automaticResumes = 0;
                if (d->automaticResumes < mostAutomaticResumes) {
                    resumeAfterSeconds = static_cast<guint>(++d->automaticResumes);
                    d->done = State::Resuming;
                    d->isStale = false;
                    d->isStaleTrying = false;
                    d->resData = outcome.resumeData;
                    ended = false;
                    break;
                }
            }
            d->done = d->isCanceled ? State::Cancelled : State::Failed;
            d->isStaleTrying = false;
            d->isStale = false;
            d->failureReason = d->done == State::Failed ? outcome.reason : std::string();
            if (outcome.moveFailed)
                d->fileName = d->fileName + " \x1f— (Error: " + outcome.reason + ")";
            d->resData = outcome.resumeData;
            break;
        }
    }
    if (resumeAfterSeconds) {
        g_message("a download goes on by itself in %u s: %s", resumeAfterSeconds, outcome.reason.c_str());
        std::weak_ptr<KVDownloadOperation> weak = weak_from_this();
        invokeLater(
            d->mainContext, [weak] {
                if (auto operation = weak.lock())
                    operation->resumeAutomatically();
            },
            resumeAfterSeconds);
    } else if (outcome.kind == Outcome::Kind::Failed && !outcome.reason.empty())
        g_message("a download failed: %s", outcome.reason.c_str());
    if (ended)
        announceEnd(finishedWell);
    else
        // Not an end: the queue's poll retries it a few seconds on, not in a tight loop of passes.
        postOnMain(d->mainContext, shared_from_this(), { &KVBroadcasts::updatedDownloadProgressRowForOperation });
}

void KVDownloadOperation::resumeAutomatically()
{
    {
        std::lock_guard guard(d->lock);
        // Cancelled, cleared or stopped for the quit meanwhile: the user decides from here.
        if (d->phase != Private::Phase::Idle || d->done != State::Resuming || d->isCanceled || !d->resData)
            return;
    }
    launch(true);
}

void KVDownloadOperation::announceEnd(bool finishedWell)
{
    std::vector<const KVBroadcast<KVDownloadEvent>*> broadcasts;
    if (finishedWell)
        broadcasts.push_back(&KVBroadcasts::downloadComplete);
    broadcasts.push_back(&KVBroadcasts::downloadDone);
    broadcasts.push_back(&KVBroadcasts::updatedDownloadProgressRowForOperation);
    auto self = shared_from_this();
    postOnMain(d->mainContext, self, std::move(broadcasts), [self] {
        Host host;
        {
            std::lock_guard guard(self->d->lock);
            host = self->d->host;
        }
        if (host.changed)
            host.changed();
    });
}

bool KVDownloadOperation::hasEndedLocked() const
{
    return KVDownloadSchedule::hasEnded(d->done);
}

// ---- Accessors ----

int KVDownloadOperation::downloadType() const
{
    std::lock_guard guard(d->lock);
    return d->downloadType;
}

std::string KVDownloadOperation::path() const
{
    std::lock_guard guard(d->lock);
    return d->request.path;
}

std::string KVDownloadOperation::url() const
{
    std::lock_guard guard(d->lock);
    return d->request.url;
}

std::string KVDownloadOperation::fileName() const
{
    std::lock_guard guard(d->lock);
    return d->fileName;
}

std::string KVDownloadOperation::downloadUUID() const
{
    std::lock_guard guard(d->lock);
    return d->request.downloadUUID;
}

KVDownloadOperation::State KVDownloadOperation::done() const
{
    std::lock_guard guard(d->lock);
    return d->done;
}

bool KVDownloadOperation::wait() const
{
    std::lock_guard guard(d->lock);
    return d->wait;
}

bool KVDownloadOperation::isCanceled() const
{
    std::lock_guard guard(d->lock);
    return d->isCanceled;
}

bool KVDownloadOperation::isStale() const
{
    std::lock_guard guard(d->lock);
    return d->isStale;
}

bool KVDownloadOperation::isStaleTrying() const
{
    std::lock_guard guard(d->lock);
    return d->isStaleTrying;
}

int KVDownloadOperation::staleRetries() const
{
    std::lock_guard guard(d->lock);
    return d->staleRetries;
}

bool KVDownloadOperation::isCanceling() const
{
    std::lock_guard guard(d->lock);
    return d->canceling;
}

std::string KVDownloadOperation::failureReason() const
{
    std::lock_guard guard(d->lock);
    return d->done == State::Failed ? d->failureReason : std::string();
}

std::optional<KVDownloadOperation::ResumeData> KVDownloadOperation::resData() const
{
    std::lock_guard guard(d->lock);
    return d->resData;
}

std::string KVDownloadOperation::mimeType() const
{
    std::lock_guard guard(d->lock);
    return d->mimeType;
}

// Set once when the operation is made, so it can be read without the lock, and the engine is then
// asked without holding it.
const KVDownloadOperation::EngineDownload* KVDownloadOperation::engine() const
{
    return d->engine.get();
}

uint64_t KVDownloadOperation::downloaded() const
{
    if (const EngineDownload* engineDownload = engine())
        return engineDownload->receivedBytes();
    return d->downloaded.load(std::memory_order_relaxed);
}

int64_t KVDownloadOperation::expectedSize() const
{
    if (const EngineDownload* engineDownload = engine())
        return engineDownload->expectedBytes();
    if (downloadType() == 1)
        return -1;
    return d->expected.load(std::memory_order_relaxed);
}

double KVDownloadOperation::getProgress() const
{
    const int64_t expected = expectedSize();
    if (expected < 0)
        return -1.0;
    if (expected == 0)
        return opsDone() ? 100.0 : 0.0;
    return static_cast<double>(downloaded()) * 100.0 / static_cast<double>(expected);
}

bool KVDownloadOperation::isWorking() const
{
    return KVDownloadSchedule::isWorking(done());
}

bool KVDownloadOperation::isWorkingExpanded() const
{
    const State state = done();
    return state == State::Waiting || KVDownloadSchedule::isWorking(state);
}

bool KVDownloadOperation::opsDone() const
{
    return KVDownloadSchedule::hasEnded(done());
}

KVDownloadSchedule::Operation KVDownloadOperation::scheduleFacts() const
{
    std::lock_guard guard(d->lock);
    KVDownloadSchedule::Operation facts;
    facts.state = d->done;
    facts.wait = d->wait;
    facts.stale = d->isStale;
    facts.staleRetrying = d->isStaleTrying;
    facts.staleRetries = d->staleRetries;
    facts.canceled = d->isCanceled;
    return facts;
}

double KVDownloadOperation::dateStartDownload() const
{
    std::lock_guard guard(d->lock);
    return d->dateStartDownload;
}
