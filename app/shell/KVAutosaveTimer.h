#pragma once

#include "logic/shell/KVSaveSchedule.h"

#include <functional>
#include <sigc++/connection.h>

// Runs one save on the main loop when its schedule says the changes noted so far are due.
class KVAutosaveTimer {
public:
    explicit KVAutosaveTimer(std::function<void()> save, KVSaveSchedule schedule = {});
    ~KVAutosaveTimer();

    KVAutosaveTimer(const KVAutosaveTimer&) = delete;
    KVAutosaveTimer& operator=(const KVAutosaveTimer&) = delete;

    void changed();
    // Drops the pending changes: the caller saves them itself (the quit does).
    void cancel();
    bool pending() const { return m_schedule.pending(); }

private:
    void arm();
    void fire();

    std::function<void()> m_save;
    KVSaveSchedule m_schedule;
    sigc::connection m_timeout;
};
