/*
 * Maps the monitor's state to the menu title and to the command's next action, keeping no state
 * itself.
 */
#include "logic/shell/KVDockMonitorCommand.h"

const char* KVDockMonitorCommand::title(State state)
{
    switch (state) {
    case State::selecting:
        return "Cancel Dock Monitor";
    case State::running:
        return "Stop Dock Monitor";
    case State::idle:
        // Idle shares the return after the switch, which also covers a value outside the enum.
        break;
    }
    return "Start Dock Monitor";
}

KVDockMonitorCommand::Action KVDockMonitorCommand::toggle(State state, bool hasSelectionView)
{
    if (state == State::running)
        return Action::stop;
    if (state == State::selecting && hasSelectionView)
        return Action::cancel;
    return Action::start;
}
