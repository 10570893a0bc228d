#include "logic/downloads/KVDownloadSchedule.h"

#include <algorithm>

bool KVDownloadSchedule::isWorking(State state)
{
    return state == State::Downloading || state == State::Resuming;
}

bool KVDownloadSchedule::hasEnded(State state)
{
    return !isWorking(state) && state != State::Waiting;
}

KVDownloadSchedule::Decision KVDownloadSchedule::decide(const std::vector<Operation>& operations)
{
    Decision decision;
    std::vector<Launch> firstTries;
    std::vector<Launch> retries;

    for (size_t index = 0; index < operations.size(); ++index) {
        const Operation& operation = operations[index];
        if (hasEnded(operation.state))
            continue;
        if (operation.stale) {
            // A retry that has been asked for is setting up its transfer: it holds its place, or a
            // few slow retries would let more than three transfers run once they all get going.
            if (operation.staleRetrying) {
                ++decision.running;
                continue;
            }
            // Nothing runs for a stale operation, whatever state it was left in (a resume whose
            // resume data gave no transfer stays at Resuming); counting it as running would keep
            // its place taken for good.
            if (operation.canceled)
                continue;
            if (operation.staleRetries >= mostStaleRetries)
                decision.givenUp.push_back(index);
            else
                (operation.staleRetries == 0 ? firstTries : retries).push_back({ index, Action::Retry });
            continue;
        }
        if (operation.state == State::Waiting && operation.wait) {
            // Cancelled before it began: it waits for the user's resume, not for a free place.
            if (!operation.canceled)
                firstTries.push_back({ index, Action::Start });
            continue;
        }
        // Downloading, resuming, or started with no byte yet (an engine download whose destination
        // was given, a transfer still connecting): each of these has a transfer.
        ++decision.running;
    }

    size_t free = decision.running >= mostRunning ? 0 : mostRunning - decision.running;
    for (const auto* list : { &firstTries, &retries }) {
        size_t taken = std::min(free, list->size());
        decision.launches.insert(decision.launches.end(), list->begin(), list->begin() + static_cast<std::ptrdiff_t>(taken));
        free -= taken;
    }
    return decision;
}
