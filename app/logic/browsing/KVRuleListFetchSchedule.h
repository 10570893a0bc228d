#pragma once

// When the published ad-blocking rule list is fetched. A list serves only while blocking is on, so
// a launch with blocking off asks nothing of the network; the fetch happens once per launch, at
// start-up when blocking is on then, otherwise the first time it is turned on. A fetch that could
// not reach the list (offline, say) is tried again the next time blocking is found on.
class KVRuleListFetchSchedule {
public:
    // Told the setting at start-up and after every change of it; answers whether a fetch starts now.
    bool blockingIs(bool on);
    // Told how the fetch it started ended: `reached` when the list's server answered at all.
    void fetchEnded(bool reached);

private:
    enum class State { notFetched, fetching, fetched };
    State m_state = State::notFetched;
};
