/*
 * Checks the decision about which downloads may run. KVDownloadSchedule::decide looks at the whole
 * queue and returns how many places are taken, which operations to start or retry, and which to
 * give up; it launches nothing itself. The first test checks single decisions from a table, the
 * next two apply decisions to a small simulated queue over several passes, and the last sweeps all
 * five-long queues drawn from a set of kinds and checks general rules. The small builder functions
 * supply the operations for all of them.
 */
#include "logic/downloads/KVDownloadSchedule.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using State = KVDownloadSchedule::State;
using Operation = KVDownloadSchedule::Operation;
using Action = KVDownloadSchedule::Action;
using Launch = KVDownloadSchedule::Launch;

// Relies on a default Operation being one that waits its turn: Waiting, with wait set.
Operation queued()
{
    return {};
}

// Clears wait, so the operation counts as already launched. With State::Waiting that is the
// difference between holding a place and standing in the queue.
Operation inState(State state)
{
    Operation operation;
    operation.state = state;
    operation.wait = false;
    return operation;
}

// Started, and its transfer has not sent a byte yet.
Operation connecting()
{
    return inState(State::Waiting);
}

// An operation whose transfer did not begin. The retries argument decides whether it lines up with
// new ones (0), behind them (1 or more) or is given up (mostStaleRetries); retrying means an
// attempt is still unanswered and holds a place.
Operation stale(int retries, bool retrying = false)
{
    Operation operation = inState(State::Waiting);
    operation.stale = true;
    operation.staleRetries = retries;
    operation.staleRetrying = retrying;
    return operation;
}

Operation canceledBeforeItBegan()
{
    Operation operation = queued();
    operation.canceled = true;
    return operation;
}

Launch start(size_t index)
{
    return { index, Action::Start };
}

Launch retry(size_t index)
{
    return { index, Action::Retry };
}

} // namespace

TEST(KVDownloadSchedule, AtMostThreeRunAndTheRestWaitInOrder)
{
    const Operation downloading = inState(State::Downloading);
    const Operation resuming = inState(State::Resuming);
    const Operation finished = inState(State::Finished);
    const Operation failed = inState(State::Failed);
    // Both the state and the flag are set here, unlike canceledBeforeItBegan, which has only the
    // flag and is still Waiting.
    Operation cancelledWithResumeData = inState(State::Cancelled);
    cancelledWithResumeData.canceled = true;
    // Resuming normally holds a place, so this one shows that stale outweighs the state: it must
    // be retried and not counted as running.
    Operation staleResume = stale(0);
    staleResume.state = State::Resuming;

    struct Case {
        const char* what;
        std::vector<Operation> operations;
        // Places taken before the launches of this decision, which is why four new downloads give
        // 0 here along with three launches.
        size_t running;
        std::vector<Launch> launches;
        std::vector<size_t> givenUp;
    };
    // Free places are three minus running, filled in two rounds: new and never-retried ones in
    // queue order, then already retried ones in queue order. For { stale(1), queued, stale(0),
    // downloading } running is 1, so two places are free; they go to 1 and 2, and index 0 waits
    // although it comes first.
    const Case cases[] = {
        { "an empty queue", {}, 0, {}, {} },
        { "four added at once: three run", { queued(), queued(), queued(), queued() }, 0, { start(0), start(1), start(2) }, {} },
        { "three running: the fourth waits", { downloading, downloading, downloading, queued() }, 3, {}, {} },
        { "a finished one frees a place", { finished, downloading, downloading, queued(), queued() }, 2, { start(3) }, {} },
        { "failed and cancelled ones free places too", { failed, cancelledWithResumeData, downloading, queued(), queued() }, 1, { start(3), start(4) }, {} },
        { "a resume holds a place", { resuming, downloading, queued(), queued() }, 2, { start(2) }, {} },
        { "a started transfer with no byte yet holds its place", { connecting(), connecting(), connecting(), queued() }, 3, {}, {} },
        { "cancelled with resume data does not restart by itself", { cancelledWithResumeData }, 0, {}, {} },
        { "cancelled before it began is not started", { canceledBeforeItBegan(), queued() }, 0, { start(1) }, {} },
        { "an engine download waiting for its destination waits for a place", { resuming, connecting(), downloading, queued() }, 3, {}, {} },
        { "an engine download waiting for its destination is answered in queue order", { finished, queued(), downloading }, 1, { start(1) }, {} },
        { "a first retry comes in queue order with new ones", { queued(), stale(0), queued(), queued() }, 0, { start(0), retry(1), start(2) }, {} },
        { "a retried one waits behind never-retried ones", { stale(1), queued(), stale(0), downloading }, 1, { start(1), retry(2) }, {} },
        { "retried ones take what is left, in queue order", { stale(2), stale(1), queued() }, 0, { start(2), retry(0), retry(1) }, {} },
        { "no place left: a retried one waits", { stale(1), queued(), queued(), queued() }, 0, { start(1), start(2), start(3) }, {} },
        { "a retry under way holds its place", { stale(1, true), stale(1, true), stale(1, true), queued() }, 3, {}, {} },
        { "a resume whose resume data gave no transfer is retried, not counted as running", { staleResume, downloading, downloading, queued() }, 2, { retry(0) }, {} },
        { "out of retries: given up, and its place is free", { stale(KVDownloadSchedule::mostStaleRetries), downloading, downloading, queued() }, 2, { start(3) }, { 0 } },
        { "a stale one the user cancelled is neither retried nor given up", { [] { Operation o = stale(1); o.canceled = true; return o; }() }, 0, {}, {} },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        auto decision = KVDownloadSchedule::decide(testCase.operations);
        EXPECT_EQ(decision.running, testCase.running);
        EXPECT_EQ(decision.launches, testCase.launches);
        EXPECT_EQ(decision.givenUp, testCase.givenUp);
    }
}

namespace {

// What the queue does with a decision, in the small: the transfers it starts either get going or
// cannot begin, as the test says.
struct Queue {
    std::vector<Operation> operations;
    std::vector<std::string> log;

    // Indexes beyond the end of beginsByIndex count as transfers that begin, so calling it with no
    // argument lets all launches succeed.
    void pass(const std::vector<bool>& beginsByIndex = {})
    {
        // Decided once, before anything changes. The indexes stay valid because the loops below
        // alter operations in place and never add or remove any.
        auto decision = KVDownloadSchedule::decide(operations);
        for (const auto& launch : decision.launches) {
            Operation& operation = operations[launch.index];
            bool begins = launch.index < beginsByIndex.size() ? beginsByIndex[launch.index] : true;
            operation.wait = false;
            // Only a retry uses up an attempt. A first start that fails leaves the count at 0, so
            // its first retry still competes on equal terms with new downloads.
            if (launch.action == Action::Retry)
                ++operation.staleRetries;
            // The outcome is known at once here, so staleRetrying never stays set between passes.
            // A transfer that fails to begin goes back to Waiting with wait cleared, and the stale
            // flag alone keeps it from holding a place.
            operation.stale = !begins;
            operation.staleRetrying = false;
            operation.state = begins ? State::Downloading : State::Waiting;
            log.push_back((launch.action == Action::Start ? "start " : "retry ") + std::to_string(launch.index));
        }
        // The stale flag stays set; the Failed state is what stops later passes from picking the
        // operation again.
        for (size_t index : decision.givenUp) {
            operations[index].state = State::Failed;
            log.push_back("give up " + std::to_string(index));
        }
    }

    // Counts by state alone, so queued and stale operations left in Waiting add nothing.
    size_t running() const
    {
        size_t count = 0;
        for (const auto& operation : operations)
            count += KVDownloadSchedule::isWorking(operation.state);
        return count;
    }
};

} // namespace

TEST(KVDownloadSchedule, PassAfterPassTheFourthStartsWhenOneEnds)
{
    Queue queue;
    queue.operations.assign(4, queued());
    queue.pass();
    EXPECT_EQ(queue.log, (std::vector<std::string> { "start 0", "start 1", "start 2" }));
    EXPECT_EQ(queue.running(), 3u);

    // A pass with nothing ended changes nothing.
    queue.pass();
    EXPECT_EQ(queue.log.size(), 3u);

    // Ending a download in the middle frees its place without shifting the others, so the fourth
    // keeps index 3.
    queue.operations[1].state = State::Finished;
    queue.pass();
    EXPECT_EQ(queue.log.back(), "start 3");
    EXPECT_EQ(queue.running(), 3u);
}

TEST(KVDownloadSchedule, AStaleDownloadIsRetriedBehindNewOnesAndGivenUpAfterItsLastRetry)
{
    Queue queue;
    queue.operations.assign(1, queued());
    // Its transfer never begins.
    const std::vector<bool> never { false };
    // This pass is the first start, not a retry: it leaves the operation stale with staleRetries
    // at 0.
    queue.pass(never);
    EXPECT_TRUE(queue.operations[0].stale);

    // One retry per pass. Nothing else is queued, so being sent behind new downloads never delays
    // it, and the count rises by exactly one each time.
    for (int retry = 1; retry <= KVDownloadSchedule::mostStaleRetries; ++retry) {
        queue.pass(never);
        EXPECT_EQ(queue.log.back(), "retry 0");
        EXPECT_EQ(queue.operations[0].staleRetries, retry);
    }
    // The count now equals mostStaleRetries, so this pass must give up instead of retrying once
    // more.
    queue.pass(never);
    EXPECT_EQ(queue.log.back(), "give up 0");
    EXPECT_EQ(queue.operations[0].state, State::Failed);

    // Once given up it is an ended download: later passes leave it alone.
    const size_t logged = queue.log.size();
    queue.pass(never);
    EXPECT_EQ(queue.log.size(), logged);
}

TEST(KVDownloadSchedule, NoMixOfStatesLetsMoreThanThreeRunOrLaunchesOneTwice)
{
    // One operation for each situation decide has to tell apart, 13 in all. Five positions give
    // 13^5, or 371,293 queues, so each added kind lengthens the run noticeably.
    std::vector<Operation> kinds;
    for (State state : { State::Waiting, State::Resuming, State::Downloading, State::Finished, State::Failed, State::Cancelled })
        kinds.push_back(inState(state));
    kinds.push_back(queued());
    kinds.push_back(canceledBeforeItBegan());
    kinds.push_back(stale(0));
    kinds.push_back(stale(1));
    kinds.push_back(stale(1, true));
    kinds.push_back(stale(KVDownloadSchedule::mostStaleRetries));
    Operation staleResume = stale(0);
    staleResume.state = State::Resuming;
    kinds.push_back(staleResume);

    // Every queue of five drawn from the kinds, repeats allowed.
    const size_t length = 5;
    // Holds one index into kinds per queue position and is counted up like the digits of a number,
    // starting from all zeros.
    std::vector<size_t> pick(length, 0);
    for (;;) {
        std::vector<Operation> operations;
        for (size_t kind : pick)
            operations.push_back(kinds[kind]);
        auto decision = KVDownloadSchedule::decide(operations);

        // Counts the places taken independently of decide. A stale operation counts only while its
        // retry is unanswered, whatever its state; another counts when it is working, or when it
        // is Waiting with wait cleared.
        size_t transfers = 0;
        for (const auto& operation : operations)
            transfers += operation.stale ? operation.staleRetrying
                                         : KVDownloadSchedule::isWorking(operation.state) || (operation.state == State::Waiting && !operation.wait);
        // ASSERT ends the test at the first bad queue, where EXPECT could repeat the same failure
        // for thousands of them.
        ASSERT_EQ(decision.running, transfers);
        // Five drawn at once may already exceed the bound; then nothing more is launched.
        const size_t free = transfers >= KVDownloadSchedule::mostRunning ? 0 : KVDownloadSchedule::mostRunning - transfers;
        // The size is unsigned, so free is set to 0 once the bound is reached: with five
        // transfers, 3 - 5 would wrap to a huge number and this check would always pass.
        ASSERT_LE(decision.launches.size(), free);

        // Marked per index, to catch an operation launched twice and to compare with the
        // launchable ones below.
        std::vector<bool> launched(length, false);
        for (const auto& launch : decision.launches) {
            const Operation& operation = operations[launch.index];
            ASSERT_FALSE(launched[launch.index]);
            launched[launch.index] = true;
            ASSERT_FALSE(KVDownloadSchedule::hasEnded(operation.state));
            ASSERT_FALSE(operation.canceled);
            ASSERT_FALSE(operation.staleRetrying);
            ASSERT_EQ(launch.action, operation.stale ? Action::Retry : Action::Start);
        }
        // Places left empty only when nothing else could be launched.
        if (decision.running + decision.launches.size() < KVDownloadSchedule::mostRunning) {
            // With a place still empty, order no longer matters, so launched and launchable must
            // match in both directions. When all places are taken, a launchable operation may
            // rightly have been left waiting, and this check is skipped.
            for (size_t index = 0; index < length; ++index) {
                const Operation& operation = operations[index];
                // Restates who may be launched: not cancelled, not ended, no retry pending, and
                // either stale with retries left or new and still queued.
                bool launchable = !operation.canceled && !operation.staleRetrying && !KVDownloadSchedule::hasEnded(operation.state)
                    && ((operation.stale && operation.staleRetries < KVDownloadSchedule::mostStaleRetries) || (!operation.stale && operation.wait && operation.state == State::Waiting));
                ASSERT_EQ(launchable, launched[index]) << "operation " << index;
            }
        }

        // Moves to the next combination. Position 0 turns fastest, and a position that reaches the
        // number of kinds resets to 0 and carries on to the next: { 12, 0, 0, 0, 0 } becomes { 0,
        // 1, 0, 0, 0 }.
        size_t position = 0;
        while (position < length && ++pick[position] == kinds.size())
            pick[position++] = 0;
        // The carry ran past the last position, so all combinations have been tried.
        if (position == length)
            break;
    }
}
