/*
 * Checks how the facts known about one download become what its row shows. Tables of hand-built
 * Facts go through status, buttons, ended and progress, and each result is compared with a
 * literal, so the tables double as the precedence rules between cancel flags and state. The status
 * text has a second step: nextStatusText takes the text on display plus the new Status and returns
 * the next text. Two further tests cover the popover's size, worked out from the number of
 * operations, and the button that spins, which reads KVDownloadSchedule operations instead of
 * Facts.
 */
#include "logic/downloads/KVDownloadRowState.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using Facts = KVDownloadRowState::Facts;
using State = KVDownloadRowState::State;
using Status = KVDownloadRowState::Status;
using Buttons = KVDownloadRowState::Buttons;
using Progress = KVDownloadRowState::Progress;

// The defaults stand for a download nobody has cancelled, that cannot be resumed and whose size is
// unknown: a progress of -1 makes the bar pulse while downloading.
Facts facts(State state, bool canceled = false, bool canceling = false, bool resumable = false, double progress = -1,
            std::string reason = {})
{
    // Filled by position, so the order must match the declaration of Facts. The three bools sit
    // side by side, and swapping two of them would still compile.
    return Facts { state, canceled, canceling, resumable, progress, std::move(reason) };
}

} // namespace

TEST(KVDownloadRowState, StatusWordFollowsTheFirstRuleThatApplies)
{
    struct Case {
        const char* name;
        Facts facts;
        // Empty means there is no new text and the row keeps the one it has. That is expected only
        // for the Cancelled state without its flag.
        std::optional<Status> status;
    };
    // The flags are tested against states that have a word of their own, which proves the order:
    // canceling first, then canceled, then the state. The bool in Status is true for texts that
    // gain dots while work goes on.
    const Case cases[] = {
        { "being cancelled wins over everything", facts(State::Downloading, true, true), Status { "Canceling", true } },
        { "cancelled flag wins over the state", facts(State::Downloading, true), Status { "Canceled", false } },
        { "cancelled while waiting", facts(State::Waiting, true), Status { "Canceled", false } },
        { "finished", facts(State::Finished), Status { "Downloaded", false } },
        { "failed without a reason", facts(State::Failed), Status { "Failed", false } },
        { "failed with its reason", facts(State::Failed, false, false, false, -1, "No space left on device"),
          Status { "Failed \u2014 No space left on device", false } },
        { "downloading", facts(State::Downloading), Status { "Downloading", true } },
        { "waiting", facts(State::Waiting), Status { "Waiting", true } },
        { "resuming", facts(State::Resuming), Status { "Resuming", true } },
        { "cancelled state without the flag keeps the text", facts(State::Cancelled), std::nullopt },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVDownloadRowState::status(testCase.facts), testCase.status) << testCase.name;
}

TEST(KVDownloadRowState, DotsCycleOncePerUpdateAndOtherTextsStartOver)
{
    const Status downloading { "Downloading", true };
    // Starts empty, which matches no status word, so the first update gives the bare word.
    std::string shown;
    std::vector<std::string> seen;
    // Each result is fed back in, because the shown text is the only memory of how many dots are
    // due. Six updates pass through zero to three dots, wrap to none on the fifth and begin again
    // on the sixth.
    for (int update = 0; update < 6; ++update) {
        shown = KVDownloadRowState::nextStatusText(shown, downloading);
        seen.push_back(shown);
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "Downloading", "Downloading.", "Downloading..", "Downloading...", "Downloading",
                                                 "Downloading." }));

    struct Case {
        const char* shown;
        Status status;
        const char* next;
    };
    // Dots carry over only when the word is the same and the count is one the cycle can produce:
    // "Resuming.." goes on to three, while "Waiting.." followed by Downloading, or a text with
    // four dots, falls back to the bare word.
    const Case cases[] = {
        { "Waiting..", { "Downloading", true }, "Downloading" },
        { "Downloading....", { "Downloading", true }, "Downloading" },
        { "Downloading.", { "Downloaded", false }, "Downloaded" },
        { "Downloaded", { "Downloaded", false }, "Downloaded" },
        { "Resuming..", { "Resuming", true }, "Resuming..." },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVDownloadRowState::nextStatusText(testCase.shown, testCase.status), testCase.next) << testCase.shown;
}

TEST(KVDownloadRowState, ButtonsShowWhatTheUserCanDoNext)
{
    struct Case {
        const char* name;
        Facts facts;
        // The three values are reveal, cancel and resume, in that order.
        Buttons buttons;
    };
    // Several cases set resumable to show when it counts: it brings up resume for a failed or
    // cancelled download, but not for a finished one or one still being cancelled. The Cancelled
    // state without its flag expects all three buttons.
    const Case cases[] = {
        { "being cancelled: only cancel", facts(State::Downloading, true, true, true), { false, true, false } },
        { "cancelled and resumable", facts(State::Waiting, true, false, true), { false, false, true } },
        { "cancelled and not resumable", facts(State::Waiting, true, false, false), { false, false, false } },
        { "failed and resumable", facts(State::Failed, false, false, true), { false, false, true } },
        { "failed with nothing to resume from", facts(State::Failed), { false, false, false } },
        { "finished: reveal only", facts(State::Finished, false, false, true), { true, false, false } },
        { "downloading", facts(State::Downloading), { false, true, false } },
        { "waiting", facts(State::Waiting), { false, true, false } },
        { "resuming", facts(State::Resuming), { false, true, false } },
        { "cancelled state without the flag", facts(State::Cancelled), { true, true, true } },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVDownloadRowState::buttons(testCase.facts), testCase.buttons) << testCase.name;
}

TEST(KVDownloadRowState, ProgressBarPulsesWhileNobodyKnowsAndHidesOnceEnded)
{
    struct Case {
        const char* name;
        Facts facts;
        bool ended;
        // In order: whether the bar is visible, whether it pulses, and the percentage it shows.
        Progress progress;
    };
    // Percentages from a running download are kept up to and including 100, but 130 becomes 0
    // instead of being clamped to 100. Waiting and resuming pulse at 0 even when a percentage is
    // given, such as 60.
    const Case cases[] = {
        { "known size", facts(State::Downloading, false, false, false, 42.5), false, { true, false, 42.5 } },
        { "unknown size", facts(State::Downloading, false, false, false, -1), false, { true, true, 0 } },
        { "more than expected counts as nothing yet", facts(State::Downloading, false, false, false, 130), false, { true, false, 0 } },
        { "exactly all", facts(State::Downloading, false, false, false, 100), false, { true, false, 100 } },
        { "waiting pulses", facts(State::Waiting, false, false, false, 10), false, { true, true, 0 } },
        { "resuming pulses", facts(State::Resuming, false, false, false, 60), false, { true, true, 0 } },
        { "cancelled while downloading still runs", facts(State::Downloading, true, true, false, 30), false, { true, false, 30 } },
        { "cancelled while waiting has ended", facts(State::Waiting, true), true, { false, true, 0 } },
        { "finished", facts(State::Finished, false, false, false, 100), true, { false, false, 100 } },
        { "failed", facts(State::Failed, false, false, false, 20), true, { false, false, 20 } },
        { "cancelled", facts(State::Cancelled, false, false, false, 20), true, { false, false, 20 } },
    };
    for (const auto& testCase : cases) {
        // Both calls get the same facts because they must agree: in each case the bar is visible
        // exactly when the download has not ended. A waiting download that was cancelled has
        // ended, though its bar still reports pulsing.
        EXPECT_EQ(KVDownloadRowState::ended(testCase.facts), testCase.ended) << testCase.name;
        EXPECT_EQ(KVDownloadRowState::progress(testCase.facts), testCase.progress) << testCase.name;
    }
}

TEST(KVDownloadRowState, PopoverIsWideWhileDownloadsRunAndGrowsByRowsUpToEight)
{
    struct Case {
        size_t operations;
        bool wide;
        // The second value is 16 less than the first in both widths. The third is 70 per
        // operation, counted as at least 1 and at most 8: 3 gives 210, while 0 gives 70 and 12
        // gives 560.
        KVDownloadRowState::PopoverSize size;
    };
    const Case cases[] = {
        { 0, false, { 300, 284, 70 } },
        { 1, false, { 300, 284, 70 } },
        { 3, true, { 470, 454, 210 } },
        { 8, true, { 470, 454, 560 } },
        { 9, false, { 300, 284, 560 } },
        { 12, true, { 470, 454, 560 } },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVDownloadRowState::popoverSize(testCase.operations, testCase.wide), testCase.size) << testCase.operations;
}

TEST(KVDownloadRowState, ButtonSpinsWhileATransferRunsOrIsBeingSetUp)
{
    using Operation = KVDownloadSchedule::Operation;
    // Takes wait without a default because it separates two kinds of Waiting: true is still
    // queued, false is started and expecting an answer.
    auto operation = [](State state, bool wait, bool stale = false, bool staleRetrying = false, bool canceled = false) {
        Operation facts;
        facts.state = state;
        facts.wait = wait;
        facts.stale = stale;
        facts.staleRetrying = staleRetrying;
        facts.canceled = canceled;
        return facts;
    };
    struct Case {
        const char* name;
        std::vector<Operation> operations;
        bool spins;
    };
    // Only the second kind of Waiting spins the button, and not once it is stale or cancelled. A
    // stale retry under way therefore leaves the button still, although decide counts it as
    // holding a place. One active operation among ended ones is enough.
    const Case cases[] = {
        { "no downloads", {}, false },
        { "only queued ones", { operation(State::Waiting, true), operation(State::Waiting, true) }, false },
        { "only ended ones", { operation(State::Finished, false), operation(State::Failed, false), operation(State::Cancelled, false) }, false },
        { "one started and waiting for its answer", { operation(State::Finished, false), operation(State::Waiting, false) }, true },
        { "one downloading among ended ones", { operation(State::Failed, false), operation(State::Downloading, false) }, true },
        { "one resuming", { operation(State::Resuming, false) }, true },
        { "a stale one whose retry has not answered", { operation(State::Waiting, false, true, true) }, false },
        { "cancelled before it began", { operation(State::Waiting, false, false, false, true) }, false },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVDownloadRowState::buttonSpins(testCase.operations), testCase.spins) << testCase.name;
}
