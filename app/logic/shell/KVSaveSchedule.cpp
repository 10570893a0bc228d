/*
 * Delays a save until changes pause for the quiet period, but no longer than the latest limit
 * after the first unsaved change.
 */
#include "logic/shell/KVSaveSchedule.h"

#include <algorithm>

KVSaveSchedule::KVSaveSchedule(Clock::duration quiet, Clock::duration latest)
    : m_quiet(quiet)
    , m_latest(std::max(quiet, latest))
{
}

void KVSaveSchedule::changed(Clock::time_point now)
{
    if (!m_firstChange) {
        m_firstChange = now;
        m_lastChange = now;
        return;
    }
    // An earlier time than one already noted must not pull the save forward.
    m_lastChange = std::max(m_lastChange, now);
}

void KVSaveSchedule::saved()
{
    m_firstChange.reset();
}

std::optional<KVSaveSchedule::Clock::time_point> KVSaveSchedule::dueAt() const
{
    if (!m_firstChange)
        return std::nullopt;
    // With quiet 2 s and latest 10 s, changes at 0 s and 9 s are due at 10 s, not 11 s.
    return std::min(m_lastChange + m_quiet, *m_firstChange + m_latest);
}

bool KVSaveSchedule::isDue(Clock::time_point now) const
{
    auto due = dueAt();
    return due && now >= *due;
}
