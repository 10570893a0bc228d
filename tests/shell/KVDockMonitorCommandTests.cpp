/*
 * Checks by table which action and title the dock monitor command has: toggle goes by the state
 * and the presence of a selection view, title by the state alone.
 */
#include "logic/shell/KVDockMonitorCommand.h"

#include <gtest/gtest.h>
#include <string>

TEST(KVDockMonitorCommand, TheCommandStopsARunningMonitorCancelsASelectionAndOtherwiseStarts)
{
    using State = KVDockMonitorCommand::State;
    using Action = KVDockMonitorCommand::Action;
    struct Row {
        const char* name;
        State state;
        bool hasSelectionView;
        Action expected;
        const char* title;
    };
    // While selecting, the view decides: with it the command cancels, without it a new selection
    // starts, though the title stays "Cancel Dock Monitor". While running, both rows stop.
    const Row rows[] = {
        { "idle", State::idle, false, Action::start, "Start Dock Monitor" },
        { "drawing the first square", State::selecting, true, Action::cancel, "Cancel Dock Monitor" },
        { "the overlay was clicked away before a square", State::selecting, false, Action::start, "Cancel Dock Monitor" },
        { "running with the overlay shown for editing", State::running, true, Action::stop, "Stop Dock Monitor" },
        { "running", State::running, false, Action::stop, "Stop Dock Monitor" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVDockMonitorCommand::toggle(row.state, row.hasSelectionView), row.expected);
        EXPECT_EQ(std::string(KVDockMonitorCommand::title(row.state)), row.title);
    }
}
