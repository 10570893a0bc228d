#pragma once

#include "logic/downloads/KVDownloadSchedule.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class KVDownloadQueue;
typedef struct _GCancellable GCancellable;

// One file the application fetches into the downloads folder, from its first place in the queue to
// its end (finished, failed or cancelled). The queue starts it; the downloads list reads it once a
// second and calls cancel and resume on the user's behalf. Every accessor may be called from any
// thread: the transfer runs on a worker thread of its own, the queue's pass on the queue's worker,
// and the list on the main thread. What the operation tells others (the broadcasts) it tells on the
// main thread.
class KVDownloadOperation : public std::enable_shared_from_this<KVDownloadOperation> {
public:
    using State = KVDownloadSchedule::State;

    // What an interrupted transfer needs to go on where it stopped: the bytes so far sit in
    // `partialPath` beside the target, and the server is asked for the rest only while the file is
    // still the one `validator` names (an ETag, or a Last-Modified date).
    struct ResumeData {
        std::string url;
        std::string partialPath;
        uint64_t bytes = 0;
        std::string validator;
        bool operator==(const ResumeData&) const = default;
    };

    // A download the engine performs itself (a page's blob, or a download the engine started before
    // the application could take it over). The engine layer implements it; the operation only answers
    // the engine with the destination and mirrors its progress.
    class EngineDownload {
    public:
        virtual ~EngineDownload() = default;
        // Tells the engine where to write; called once, on the main thread.
        virtual void setDestination(const std::string& path) = 0;
        virtual void cancel() = 0;
        virtual uint64_t receivedBytes() const = 0;
        // -1 while the engine does not know.
        virtual int64_t expectedBytes() const = 0;
    };

    // Every member has an initialiser, so designated initialisers may leave any of them out.
    struct Request {
        // Full path of the target file; the queue may move it to a free name when added.
        std::string path {};
        std::string url {};
        // Empty: none.
        std::string downloadUUID {};
        // The page's agent, so the server sees the same browser the page did; empty: the HTTP
        // library's own.
        std::string userAgent {};
        // The page that led to the file, sent as the referrer; empty: none.
        std::string referrer {};
    };

    // A download the queue fetches itself.
    static std::shared_ptr<KVDownloadOperation> make(Request request);
    // A download the engine fetches: `engine` is told its destination when the queue starts it.
    static std::shared_ptr<KVDownloadOperation> makeEngineDownload(Request request, std::unique_ptr<EngineDownload> engine);
    // One saved by an earlier run and not finished then: it starts cancelled, to be resumed by the user.
    static std::shared_ptr<KVDownloadOperation> restored(Request request, ResumeData resumeData);

    KVDownloadOperation(const KVDownloadOperation&) = delete;
    KVDownloadOperation& operator=(const KVDownloadOperation&) = delete;
    ~KVDownloadOperation();

    // Begins the first transfer. Called by the queue's pass.
    void start();
    // Goes on from the resume data, or, for an operation whose transfer never began, tries a fresh
    // transfer. Without resume data and not stale: nothing (the Resume button is hidden then).
    void resume();
    // Stops the transfer and keeps what an HTTP resume needs.
    void cancelDownload();
    // The engine layer's word that an engine download ended: Finished, Failed (with the reason in
    // words) or Cancelled. Main thread. Ignored for a queue download.
    void engineDownloadEnded(State done, std::string reason = {});

    // 0 for a queue download, 1 for an engine download.
    int downloadType() const;
    std::string path() const;
    std::string url() const;
    // The last component of path, or, after a failed move, that name with the error.
    std::string fileName() const;
    std::string downloadUUID() const;
    State done() const;
    bool wait() const;
    bool isCanceled() const;
    bool isStale() const;
    bool isStaleTrying() const;
    int staleRetries() const;
    // The transfer is being stopped and has not said so yet.
    bool isCanceling() const;
    // Why it failed, in words a user understands ("The server answered 500 Internal Server Error",
    // "No space left on device"); empty unless it failed.
    std::string failureReason() const;
    std::optional<ResumeData> resData() const;
    // The MIME type the server gave, empty before the answer.
    std::string mimeType() const;

    uint64_t downloaded() const;
    // -1 when unknown.
    int64_t expectedSize() const;
    // Percent, -1.0 when the size is unknown.
    double getProgress() const;

    bool isWorking() const;
    bool isWorkingExpanded() const;
    bool opsDone() const;

    // The facts the scheduling pass decides from.
    KVDownloadSchedule::Operation scheduleFacts() const;

    // Monotonic seconds (g_get_monotonic_time) of the transfer's (re)start; 0 before.
    double dateStartDownload() const;
    // The downloads list's speed sample. Main thread only.
    std::optional<double> dateLastRateStat;
    uint64_t lastDataStat = 0;

    // What the queue does for the operation; set once when it is added.
    struct Host {
        // Cookie header for the URL, taken from the engine's cookie store just before each transfer
        // (the page's session signs the download in); the answer may come later, on the main thread.
        std::function<void(const std::string& url, std::function<void(std::string cookieHeader)> answer)> cookiesForUrl;
        // A path nothing uses, for a file found at the target when the transfer finishes.
        std::function<std::string(const std::string& path)> freePath;
        // The operation's state changed in a way worth keeping over a restart.
        std::function<void()> changed;
    };

private:
    friend class KVDownloadQueue;
    struct Private;
    explicit KVDownloadOperation(Request request);
    // Also notes the calling thread's main context: the broadcasts go there.
    void setHost(Host host);
    // The queue gave the operation a free path when it was added.
    void moveTo(const std::string& path);
    // What a restart needs to bring the operation back; none when nothing could be resumed.
    std::optional<std::pair<Request, ResumeData>> keptOverRestart() const;
    // Stops a transfer for the application's quitting, keeping its resume data, and waits for it.
    void stopAndJoin();
    // Dropped from the list: a partial file nobody can resume any more goes too.
    void discardPartialFile();
    // The queue's pass decided to retry a transfer that never began.
    void retry();
    // The queue gave up on a transfer that never began.
    void giveUp(const std::string& reason);

    struct TransferPlan;
    struct Outcome;
    bool hasEndedLocked() const;
    const EngineDownload* engine() const;
    // Asks for the cookies on the main thread, then runs a transfer on a worker of its own.
    void launch(bool fromResumeData);
    void beginTransfer(uint64_t generation, bool fromResumeData, std::string cookieHeader);
    Outcome transfer(const TransferPlan& plan, GCancellable* cancellable);
    void transferEnded(Outcome outcome);
    // Tells the main thread that the operation ended, and the queue that it changed.
    void announceEnd(bool finishedWell);

    std::unique_ptr<Private> d;
};
