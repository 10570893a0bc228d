/*
 * Keeps the list of downloads, decides through numbered passes on one worker thread which of them
 * to start, and saves the unfinished ones as JSON. A change reported by an operation writes the
 * state file and then asks for a pass; a pass copies the list, lets KVDownloadSchedule decide and
 * acts on the copy. The list and the pass counters have separate locks, and operations are
 * started, stopped and joined with neither held. Shutdown ends the pass worker first, then the
 * transfers, and writes the file last.
 */
#include "logic/downloads/KVDownloadQueue.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/downloads/KVFreePath.h"
#include "logic/stores/KVAtomicFile.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace {

// Long enough that an idle queue costs nothing, short enough that a download whose transfer could
// not begin is tried again soon.
constexpr guint pollSeconds = 5;

const char* givenUpReason = "The download could not begin";

} // namespace

struct KVDownloadQueue::Private {
    Services services;
    GMainContext* mainContext = nullptr;

    // Guards the list and the poll; never held while an operation is started or stopped.
    mutable std::mutex lock;
    std::vector<std::shared_ptr<KVDownloadOperation>> operations;
    bool shutDown = false;
    GSource* poll = nullptr;

    // The serial worker of the scheduling passes. A request while one is pending is folded into it;
    // one that arrives while a pass runs asks for another, so no change goes unseen.
    std::mutex passLock;
    std::condition_variable passWake;
    std::condition_variable passRan;
    // Both counters are guarded by passLock. A pass is due while asked is greater than ran, and
    // waitForPasses compares ran with the value asked had when it was called.
    uint64_t asked = 0;
    uint64_t ran = 0;
    bool stopping = false;
    std::thread passWorker;

    KVNotificationCenter::Observation downloadDone;

    // One writer at a time; the workers' ends and the main thread's quit may both write.
    std::mutex stateFileLock;
    // The file could not be read at start: it is left alone until there is something new to keep.
    bool stateFileUnreadable = false;

    ~Private()
    {
        if (mainContext)
            g_main_context_unref(mainContext);
    }

    KVDownloadOperation::Host hostFor(KVDownloadQueue* queue)
    {
        KVDownloadOperation::Host host;
        host.cookiesForUrl = services.cookiesForUrl;
        // The callbacks hold a plain pointer to the queue, so they are valid only while it lives;
        // the queue's destructor replaces the host of the operations still listed.
        host.freePath = [queue](const std::string& path) { return queue->pathSubstituteForFilePath(path); };
        host.changed = [queue] {
            queue->d->writeStateFile();
            queue->refresh();
        };
        return host;
    }

    void passLoop()
    {
        std::unique_lock guard(passLock);
        for (;;) {
            passWake.wait(guard, [&] { return stopping || asked > ran; });
            if (stopping)
                return;
            // The count is taken before the lock is released, so requests made during the pass
            // stay uncovered. With asked at 3 the pass covers 3; if asked reaches 5 meanwhile, ran
            // becomes 3 and a single further pass covers both 4 and 5.
            const uint64_t covered = asked;
            guard.unlock();
            runPass();
            guard.lock();
            ran = covered;
            passRan.notify_all();
        }
    }

    void runPass()
    {
        std::vector<std::shared_ptr<KVDownloadOperation>> list;
        {
            std::lock_guard guard(lock);
            if (shutDown)
                return;
            // Working on a copy lets the lock go before operations are started, and keeps the
            // positions fixed: the indexes in the decision refer to facts, which has the same
            // order as this list, even if the queue's own list changes meanwhile.
            list = operations;
        }
        std::vector<KVDownloadSchedule::Operation> facts;
        facts.reserve(list.size());
        for (const auto& operation : list)
            facts.push_back(operation->scheduleFacts());

        const KVDownloadSchedule::Decision decision = KVDownloadSchedule::decide(facts);
        for (const auto& launch : decision.launches) {
            if (launch.action == KVDownloadSchedule::Action::Start)
                list[launch.index]->start();
            else
                list[launch.index]->retry();
        }
        for (size_t index : decision.givenUp)
            list[index]->giveUp(givenUpReason);

        bool unsettled = false;
        for (const auto& operation : list) {
            // The facts are read again because the launches and give-ups above may have changed
            // them; the ones gathered for the decision are out of date by now.
            const auto now = operation->scheduleFacts();
            if (!now.canceled && (now.stale || now.state == KVDownloadSchedule::State::Waiting)) {
                unsettled = true;
                break;
            }
        }
        setPolling(unsettled);
    }

    // Runs while some download waits or could not begin, so one that failed to begin is tried again
    // even when nothing else happens.
    void setPolling(bool on)
    {
        std::lock_guard guard(lock);
        // Nothing to do when the timer is already in the wanted state. After shutdown a new one is
        // refused, since its callback would keep a pointer to a queue that may be going away.
        if (on == (poll != nullptr) || (on && shutDown))
            return;
        if (!on) {
            // Destroying detaches the source from its context; the unref then gives up the
            // reference held since it was created.
            g_source_destroy(poll);
            g_source_unref(poll);
            poll = nullptr;
            return;
        }
        poll = g_timeout_source_new_seconds(pollSeconds);
        g_source_set_callback(
            poll,
            [](gpointer data) -> gboolean {
                static_cast<KVDownloadQueue*>(data)->refresh();
                // The timer keeps firing until a pass finds nothing unsettled or shutdown destroys
                // it.
                return G_SOURCE_CONTINUE;
            },
            owner, nullptr);
        // Attached to the context of the thread that created the queue, so the callback runs there
        // although this method is called from the pass worker.
        g_source_attach(poll, mainContext);
    }

    KVDownloadQueue* owner = nullptr;

    // Called from the constructor before the pass worker exists, which is why the list is filled
    // without taking its lock.
    void readStateFile()
    {
        if (services.stateFile.empty())
            return;
        KVAtomicFile::Identity identity;
        auto bytes = KVAtomicFile::read(services.stateFile, &identity);
        if (!bytes) {
            // A missing file is the normal case when nothing was ever kept, so only other errors
            // set the file aside.
            if (bytes.error().code != ENOENT)
                setAside("cannot be read (" + bytes.error().description + ")", identity);
            return;
        }
        // With exceptions turned off, malformed text gives a discarded value, which the next check
        // handles together with well-formed JSON of the wrong shape.
        nlohmann::json state = nlohmann::json::parse(*bytes, nullptr, false);
        if (state.is_discarded() || !state.is_object() || !state.contains("downloads") || !state["downloads"].is_array()) {
            setAside("is damaged", identity);
            return;
        }
        for (const auto& entry : state["downloads"]) {
            try {
                KVDownloadOperation::Request request;
                // A key read with at() is required and throws when missing; value() falls back to
                // a default. Either throws on a wrong type, which the catch below turns into
                // skipping the entry.
                request.path = entry.at("path").get<std::string>();
                request.url = entry.at("url").get<std::string>();
                request.downloadUUID = entry.value("downloadUUID", "");
                request.userAgent = entry.value("userAgent", "");
                request.referrer = entry.value("referrer", "");
                KVDownloadOperation::ResumeData resume;
                resume.url = entry.value("resumeUrl", request.url);
                resume.partialPath = entry.at("partialPath").get<std::string>();
                resume.bytes = entry.value("bytes", uint64_t(0));
                resume.validator = entry.value("validator", "");
                if (request.path.empty() || request.url.empty())
                    throw std::invalid_argument("an entry without its path or address");
                // The transfer appends to and truncates this file: only the partial file beside the
                // target is ever taken, whatever a hand-edited file says.
                if (resume.partialPath != request.path + ".part")
                    throw std::invalid_argument("an entry whose partial file is not beside its target");
                auto operation = KVDownloadOperation::restored(std::move(request), std::move(resume));
                // The host is set before the operation joins the list, so no pass can start one
                // that has no way to report its changes.
                operation->setHost(hostFor(owner));
                operations.push_back(std::move(operation));
            } catch (const std::exception& error) {
                // One broken entry costs that entry only.
                g_warning("a download kept from the last run is skipped: %s", error.what());
            }
        }
    }

    void setAside(const std::string& why, const KVAtomicFile::Identity& identity)
    {
        auto aside = KVAtomicFile::moveAside(services.stateFile, &identity);
        if (aside)
            g_warning("the unfinished downloads' file %s; it is kept as %s", why.c_str(), aside->c_str());
        else {
            // Could not be moved: it is not overwritten until there is new state worth writing.
            stateFileUnreadable = true;
            g_warning("the unfinished downloads' file %s, and %s", why.c_str(), aside.error().description.c_str());
        }
    }

    void writeStateFile()
    {
        if (services.stateFile.empty())
            return;
        std::vector<std::shared_ptr<KVDownloadOperation>> list;
        {
            std::lock_guard guard(lock);
            list = operations;
        }
        nlohmann::json downloads = nlohmann::json::array();
        for (const auto& operation : list) {
            // Operations that return nothing here are left out of the file and so do not come back
            // at the next start.
            auto kept = operation->keptOverRestart();
            if (!kept)
                continue;
            const auto& [request, resume] = *kept;
            downloads.push_back({
                { "path", request.path },
                { "url", request.url },
                { "downloadUUID", request.downloadUUID },
                { "userAgent", request.userAgent },
                { "referrer", request.referrer },
                { "resumeUrl", resume.url },
                { "partialPath", resume.partialPath },
                { "bytes", resume.bytes },
                { "validator", resume.validator },
            });
        }
        std::lock_guard guard(stateFileLock);
        std::error_code error;
        // With nothing to keep, no file is created and an unreadable one is left alone. An
        // existing readable file is still rewritten with an empty list, or its old entries would
        // come back at the next start.
        if (downloads.empty() && (stateFileUnreadable || !std::filesystem::exists(services.stateFile, error)))
            return;
        const nlohmann::json state = { { "downloads", downloads } };
        auto written = KVAtomicFile::write(services.stateFile, state.dump(1));
        if (!written)
            g_warning("the unfinished downloads cannot be kept: %s", written.error().description.c_str());
        else
            stateFileUnreadable = false;
    }
};

KVDownloadQueue::KVDownloadQueue(Services services)
    : d(std::make_unique<Private>())
{
    d->services = std::move(services);
    // The owner must be set before the state file is read, because the restored operations get
    // hosts that point to it. The worker starts only once the list is loaded, and then sleeps, as
    // no pass has been asked for yet.
    d->owner = this;
    // This returns a reference of its own, which the destructor of Private releases.
    d->mainContext = g_main_context_ref_thread_default();
    d->readStateFile();
    d->passWorker = std::thread([this] { d->passLoop(); });
    d->downloadDone = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::downloadDone, [this](const KVDownloadEvent&) { refresh(); });
}

KVDownloadQueue::~KVDownloadQueue()
{
    // Does nothing if the application has already called it. Afterwards the pass worker has ended,
    // so no pass is using the operations whose hosts are cleared below.
    shutdown();
    std::lock_guard guard(d->lock);
    // Operations may outlive the queue in the list's copies; they must not call back into it.
    for (const auto& operation : d->operations)
        operation->setHost({});
}

void KVDownloadQueue::addDownloadOperation(std::shared_ptr<KVDownloadOperation> operation)
{
    if (!operation)
        return;
    const std::string path = operation->path();
    // The name is chosen before the operation is in the list; once listed, its own path would
    // count as taken and it would be renamed for no reason.
    const std::string free = pathSubstituteForFilePath(path);
    operation->setHost(d->hostFor(this));
    if (free != path)
        operation->moveTo(free);
    {
        std::lock_guard guard(d->lock);
        d->operations.push_back(operation);
    }
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::resizeDownloadPopover, KVDownloadEvent {});
    refresh();
}

void KVDownloadQueue::refresh()
{
    {
        std::lock_guard guard(d->lock);
        if (d->shutDown || d->operations.empty())
            return;
    }
    // Taken only after the list's lock has been released, so the two are not nested here and
    // cannot deadlock against a thread that takes them in another order.
    std::lock_guard guard(d->passLock);
    if (d->stopping)
        return;
    ++d->asked;
    d->passWake.notify_one();
}

std::string KVDownloadQueue::pathSubstituteForFilePath(const std::string& path) const
{
    std::lock_guard guard(d->lock);
    // A candidate is also checked against the listed operations, since a download that has not
    // written its target yet would not be found on disk.
    auto free = KVFreePath::substituteOnDisk(path, [&](const std::string& candidate) {
        return std::any_of(d->operations.begin(), d->operations.end(), [&](const auto& operation) { return operation->path() == candidate; });
    });
    if (!free) {
        g_warning("no free name for a download: %s", free.error().description.c_str());
        return path;
    }
    return *free;
}

bool KVDownloadQueue::filePathExistsInOperationsArray(const std::string& path) const
{
    std::lock_guard guard(d->lock);
    return std::any_of(d->operations.begin(), d->operations.end(), [&](const auto& operation) { return operation->path() == path; });
}

std::vector<std::shared_ptr<KVDownloadOperation>> KVDownloadQueue::operationsArray() const
{
    std::lock_guard guard(d->lock);
    return d->operations;
}

bool KVDownloadQueue::clearEnded()
{
    std::vector<std::shared_ptr<KVDownloadOperation>> dropped;
    {
        std::lock_guard guard(d->lock);
        // The stable partition keeps the remaining downloads in the order they were added. The
        // dropped ones are moved out under the lock but stopped after it is released: a join under
        // the lock could wait for a transfer thread that is itself waiting for that lock in the
        // changed callback.
        auto kept = std::stable_partition(d->operations.begin(), d->operations.end(), [](const auto& operation) { return operation->isWorking(); });
        dropped.assign(kept, d->operations.end());
        d->operations.erase(kept, d->operations.end());
    }
    for (const auto& operation : dropped) {
        // A waiting one may be connecting already; it must not go on writing once it is gone.
        if (!operation->opsDone())
            operation->stopAndJoin();
        // Comes after the join, so that a running transfer cannot write to the partial file while
        // it is being discarded.
        operation->discardPartialFile();
    }
    if (!dropped.empty())
        d->writeStateFile();
    return !dropped.empty();
}

bool KVDownloadQueue::downloadWorking() const
{
    std::lock_guard guard(d->lock);
    return std::any_of(d->operations.begin(), d->operations.end(), [](const auto& operation) { return operation->isWorkingExpanded(); });
}

void KVDownloadQueue::shutdown()
{
    std::vector<std::shared_ptr<KVDownloadOperation>> list;
    {
        std::lock_guard guard(d->lock);
        if (d->shutDown)
            return;
        // Set before anything is stopped: from here on refresh asks for no pass, and a pass that
        // has not copied the list yet returns without launching.
        d->shutDown = true;
        list = d->operations;
    }
    d->downloadDone.reset();
    {
        std::lock_guard guard(d->passLock);
        d->stopping = true;
        d->passWake.notify_all();
    }
    // Joined without passLock, which the worker needs to take again before it can see the stop
    // flag and leave.
    if (d->passWorker.joinable())
        d->passWorker.join();
    {
        std::lock_guard guard(d->passLock);
        // Marks the outstanding requests as done and wakes threads blocked in waitForPasses; the
        // notification above went to the worker's condition only.
        d->ran = d->asked;
        d->passRan.notify_all();
    }
    // The worker is gone by now, so no pass can start a transfer again after it was stopped here.
    for (const auto& operation : list)
        operation->stopAndJoin();
    // Written after the transfers have stopped, so the file holds the resume data they ended with.
    d->writeStateFile();
    std::lock_guard guard(d->lock);
    // With the worker joined, no pass can create another timer after this one is removed.
    if (d->poll) {
        g_source_destroy(d->poll);
        g_source_unref(d->poll);
        d->poll = nullptr;
    }
}

void KVDownloadQueue::waitForPasses()
{
    std::unique_lock guard(d->passLock);
    // Requests made after this point are not waited for, so a steady stream of them cannot block
    // the caller forever. Shutdown ends the wait as well.
    const uint64_t target = d->asked;
    d->passRan.wait(guard, [&] { return d->ran >= target || d->stopping; });
}
