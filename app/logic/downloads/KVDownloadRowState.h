#pragma once

#include "logic/downloads/KVDownloadSchedule.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What one row of the downloads list shows for an operation, and how big the list's pop-over is.
// The row view hands in what it read from the operation and applies the answer; nothing here looks
// at a widget, so every toolkit's list shows the same words, bars and buttons.
class KVDownloadRowState {
public:
    using State = KVDownloadSchedule::State;

    struct Facts {
        State state = State::Waiting;
        // The user cancelled it (the operation's cancelled flag).
        bool canceled = false;
        // The transfer is being stopped and has not said so yet.
        bool canceling = false;
        // It holds what a resume needs.
        bool resumable = false;
        // Percent; negative while the size is unknown.
        double progress = -1;
        // Why it failed; empty unless it failed.
        std::string failureReason;
    };

    // Finished, failed or cancelled, or cancelled by the user while no transfer runs.
    static bool ended(const Facts& facts);

    struct Status {
        std::string word;
        // Running states cycle "word", "word.", "word..", "word..." once a second.
        bool dots = false;
        bool operator==(const Status&) const = default;
    };
    // None: the row keeps the text it shows.
    static std::optional<Status> status(const Facts& facts);
    // The text the status line shows next, from the one it shows now. The first fill of a row
    // passes an empty text and so gets the bare word.
    static std::string nextStatusText(const std::string& shown, const Status& status);

    struct Buttons {
        bool reveal = false;
        bool cancel = false;
        bool resume = false;
        bool operator==(const Buttons&) const = default;
    };
    static Buttons buttons(const Facts& facts);

    struct Progress {
        // The bar shows while the operation has not ended.
        bool visible = false;
        // The bar pulses instead of filling while nobody knows how far along it is.
        bool indeterminate = false;
        // 0 to 100.
        double value = 0;
        bool operator==(const Progress&) const = default;
    };
    static Progress progress(const Facts& facts);

    // The downloads button spins while some transfer is under way or being set up; queued ones,
    // stale ones whose retry has not answered yet, and ended ones leave it still.
    static bool buttonSpins(const std::vector<KVDownloadSchedule::Operation>& operations);

    static constexpr int rowHeight = 70;
    static constexpr int wideWidth = 470;
    static constexpr int narrowWidth = 300;
    // Past this many rows the list scrolls instead of growing.
    static constexpr size_t mostRowsShown = 8;
    // The list is inset 8 points on either side of the pop-over.
    static constexpr int listInset = 16;

    struct PopoverSize {
        int width = 0;
        int listWidth = 0;
        int listHeight = 0;
        bool operator==(const PopoverSize&) const = default;
    };
    // `wide` while some operation has not ended, so the amount line has room for speed and time left.
    static PopoverSize popoverSize(size_t operations, bool wide);
};
