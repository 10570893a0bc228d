#pragma once

// The dock monitor's start/stop command: what it does in each state, and the title its menu item
// shows then (the same in every window).
class KVDockMonitorCommand {
public:
    enum class State {
        idle,
        // The first square is being drawn.
        selecting,
        running,
    };
    enum class Action {
        stop,
        cancel,
        start,
    };

    static const char* title(State state);
    // `hasSelectionView`: the overlay is over a window now. Selecting without it (a plain click
    // dismissed the overlay before a square was drawn) starts over.
    static Action toggle(State state, bool hasSelectionView);
};
