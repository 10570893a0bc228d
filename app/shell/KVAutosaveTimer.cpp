#include "shell/KVAutosaveTimer.h"

#include <algorithm>
#include <glibmm/main.h>

KVAutosaveTimer::KVAutosaveTimer(std::function<void()> save, KVSaveSchedule schedule)
    : m_save(std::move(save))
    , m_schedule(schedule)
{
}

KVAutosaveTimer::~KVAutosaveTimer()
{
    m_timeout.disconnect();
}

void KVAutosaveTimer::changed()
{
    m_schedule.changed(KVSaveSchedule::Clock::now());
    // One timeout at a time: it looks at the schedule again when it fires.
    if (!m_timeout.connected())
        arm();
}

void KVAutosaveTimer::cancel()
{
    m_timeout.disconnect();
    m_schedule.saved();
}

void KVAutosaveTimer::arm()
{
    auto due = m_schedule.dueAt();
    if (!due)
        return;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - KVSaveSchedule::Clock::now());
    m_timeout = Glib::signal_timeout().connect([this] {
        // This source ends when the slot returns; a change noted during the save arms a new one.
        m_timeout = sigc::connection();
        fire();
        return false;
    }, static_cast<unsigned>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

void KVAutosaveTimer::fire()
{
    if (!m_schedule.isDue(KVSaveSchedule::Clock::now())) {
        arm();
        return;
    }
    m_schedule.saved();
    if (m_save)
        m_save();
}
