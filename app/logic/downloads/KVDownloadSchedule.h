#pragma once

#include <cstddef>
#include <vector>

// Which downloads of the queue to set going now, so that at most three transfers run at once. The
// queue hands in what it knows of each operation, in the order they were added, and carries out the
// answer: start the new ones, retry the ones whose transfer could not begin, and give up on those
// that kept failing to begin. The pass decides from these facts alone and never waits on a transfer.
class KVDownloadSchedule {
public:
    static constexpr size_t mostRunning = 3;
    // A transfer that still cannot begin after this many fresh tries is a broken address or server,
    // not a busy moment; retrying it every few seconds for the rest of the session helps no one.
    static constexpr int mostStaleRetries = 3;

    // The operation's `done` value, as the downloads list shows it.
    enum class State {
        Waiting = -2,
        Resuming = -3,
        Downloading = 0,
        Finished = 1,
        Failed = -1,
        Cancelled = 2,
    };

    struct Operation {
        State state = State::Waiting;
        // Queued and never started.
        bool wait = true;
        // Its transfer could not be created, or failed before any byte arrived.
        bool stale = false;
        // A fresh transfer for a stale operation has been asked for and has not answered yet.
        bool staleRetrying = false;
        // How many fresh transfers were asked for after the first one could not begin.
        int staleRetries = 0;
        // The user cancelled it; cancelled before it began, it stays at Waiting with no transfer.
        bool canceled = false;
    };

    enum class Action {
        // First transfer of a queued operation.
        Start,
        // A fresh transfer for an operation whose transfer could not begin.
        Retry,
    };

    struct Launch {
        size_t index = 0;
        Action action = Action::Start;
        bool operator==(const Launch&) const = default;
    };

    struct Decision {
        // Operations that hold a place now, before anything below is launched.
        size_t running = 0;
        // In the order to launch them: never-retried operations in queue order, then operations
        // retried before, in queue order.
        std::vector<Launch> launches;
        // Stale operations out of retries: the queue marks them failed and tells why.
        std::vector<size_t> givenUp;
        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const std::vector<Operation>& operations);

    // Downloading or resuming: a transfer runs.
    static bool isWorking(State state);
    // Finished, failed or cancelled.
    static bool hasEnded(State state);
};
