/*
 * Maps the facts read from an operation to what its row shows: status word, buttons and progress
 * bar, and also sizes the pop-over and decides whether the downloads button spins. The functions
 * keep no state, so the status animation advances from the text currently shown. The cancel flags
 * are weighed before the transfer state, because a cancelled operation may still report a running
 * one.
 */
#include "logic/downloads/KVDownloadRowState.h"

#include <algorithm>

bool KVDownloadRowState::ended(const Facts& facts)
{
    if (facts.state == State::Finished || facts.state == State::Failed || facts.state == State::Cancelled)
        return true;
    // A cancelled operation whose transfer still runs has not ended, so its bar stays visible
    // until the state changes.
    return facts.canceled && facts.state != State::Resuming && facts.state != State::Downloading;
}

std::optional<KVDownloadRowState::Status> KVDownloadRowState::status(const Facts& facts)
{
    if (facts.canceling)
        return Status { "Canceling", true };
    if (facts.canceled)
        return Status { "Canceled", false };
    switch (facts.state) {
    case State::Finished:
        return Status { "Downloaded", false };
    case State::Failed:
        // The bare word would leave the user guessing whether to retry, fix the folder or give up.
        return Status { facts.failureReason.empty() ? "Failed" : "Failed \u2014 " + facts.failureReason, false };
    case State::Downloading:
        return Status { "Downloading", true };
    case State::Waiting:
        return Status { "Waiting", true };
    case State::Resuming:
        return Status { "Resuming", true };
    case State::Cancelled:
        break;
    }
    return std::nullopt;
}

std::string KVDownloadRowState::nextStatusText(const std::string& shown, const Status& status)
{
    if (!status.dots)
        return status.word;
    // "Waiting.." matches the last form and becomes "Waiting..."; that matches none, so the next
    // call returns to "Waiting". A text left from another status also matches none and is replaced
    // by the bare word.
    for (const char* dots : { "", ".", ".." })
        if (shown == status.word + dots)
            return shown + ".";
    return status.word;
}

KVDownloadRowState::Buttons KVDownloadRowState::buttons(const Facts& facts)
{
    if (facts.canceling)
        return { .reveal = false, .cancel = true, .resume = false };
    // Resume is offered only when the operation holds what it needs; otherwise the row has no
    // button at all.
    if (facts.canceled || facts.state == State::Failed)
        return { .reveal = false, .cancel = false, .resume = facts.resumable };
    switch (facts.state) {
    case State::Finished:
        return { .reveal = true, .cancel = false, .resume = false };
    case State::Downloading:
    case State::Waiting:
    case State::Resuming:
        return { .reveal = false, .cancel = true, .resume = false };
    case State::Failed:
    case State::Cancelled:
        break;
    }
    return { .reveal = true, .cancel = true, .resume = true };
}

KVDownloadRowState::Progress KVDownloadRowState::progress(const Facts& facts)
{
    Progress progress;
    progress.visible = !ended(facts);
    // A transfer that reports more than it expected is lying about its size: a full bar would
    // claim an end that has not come.
    double value = facts.progress > 100 ? 0 : facts.progress;
    // An unknown size pulses, but a report above 100 was set to 0 above and gives an empty, steady
    // bar while downloading: 130 shows as 0.
    progress.indeterminate = value < 0 || facts.state == State::Waiting || facts.state == State::Resuming;
    progress.value = progress.indeterminate ? 0 : std::clamp(value, 0.0, 100.0);
    return progress;
}

KVDownloadRowState::PopoverSize KVDownloadRowState::popoverSize(size_t operations, bool wide)
{
    PopoverSize size;
    size.width = wide ? wideWidth : narrowWidth;
    size.listWidth = size.width - listInset;
    // Between one and eight rows are given room: 0 operations give 70, 3 give 210 and 12 give 560.
    size.listHeight = rowHeight * static_cast<int>(std::clamp<size_t>(operations, 1, mostRowsShown));
    return size;
}

bool KVDownloadRowState::buttonSpins(const std::vector<KVDownloadSchedule::Operation>& operations)
{
    return std::any_of(operations.begin(), operations.end(), [](const KVDownloadSchedule::Operation& operation) {
        if (operation.state == State::Downloading)
            return true;
        // Reached only when not downloading, so a stale flag cannot stop the spinning of a running
        // transfer. A waiting operation with neither wait nor canceled set counts as being set up
        // and spins the button.
        bool idle = KVDownloadSchedule::hasEnded(operation.state) || (operation.stale && operation.staleRetrying)
            || (operation.state == State::Waiting && (operation.wait || operation.canceled));
        return !idle;
    });
}
