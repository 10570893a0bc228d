/*
 * Tracks one fetch through three states: success is final, while failure returns to the start for
 * another try.
 */
#include "logic/browsing/KVRuleListFetchSchedule.h"

bool KVRuleListFetchSchedule::blockingIs(bool on)
{
    if (!on || m_state != State::notFetched)
        return false;
    m_state = State::fetching;
    return true;
}

void KVRuleListFetchSchedule::fetchEnded(bool reached)
{
    m_state = reached ? State::fetched : State::notFetched;
}
