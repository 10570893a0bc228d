#pragma once

#include <cstddef>

// Whether quitting asks first. Leaving closes every window at once, so a user who wants to be
// warned is asked when more than one window would go; any window of the application counts, a
// preferences window as well as a browser window. A termination signal comes from the session
// or an administrator, with nobody to answer, and never asks.
class KVQuitDecision {
public:
    enum class Answer {
        quitNow,
        askFirst,
    };

    // `fromSignal`: the quit came from a termination signal rather than the user.
    // `warnCloseWindows`: the user asked to be warned before quitting with several windows.
    static Answer decide(bool fromSignal, bool warnCloseWindows, size_t applicationWindows);
};
