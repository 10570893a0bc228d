#pragma once

#include "logic/stores/KVManager.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Base of the stores that are also written a few seconds after they change (history, bookmarks,
// the open windows), so that a killed process loses only those seconds and not the whole session.
//
// A background save is serialised and written on the store's own worker thread, so a large
// history never holds up the page that was just visited. The values are changed and serialised
// under one lock; every save takes a number when it serialises, and a save whose number is older
// than one already written is dropped, so the file never goes back to an older state. Only one
// write of the file runs at a time.
class KVAutosavingManager : public KVManager {
public:
    ~KVAutosavingManager() override;

    // Called on the changing thread after every change of the values; none by default.
    void setChangeHandler(std::function<void()> handler);

    // Written at once on the calling thread, after a background write already running; a
    // background save still waiting is then dropped, this one holds everything it would have.
    void save() override;
    // Returns at once; the values are serialised and written on the worker thread. Requests made
    // while one waits give one write.
    virtual void saveInBackground();
    // Blocks until no background save waits or runs.
    void waitForBackgroundSave();

    // Several changes that a save must see all of or none of (the windows written at once).
    template<class Work>
    void changeTogether(Work&& work)
    {
        {
            std::lock_guard guard(m_valuesLock);
            work();
        }
        changed();
    }

    // Whole-value access under the values lock; a replacement counts as a change.
    nlohmann::json json() const;
    void setJson(nlohmann::json json);

protected:
    explicit KVAutosavingManager(std::string path);

    // Runs `work` on the values under the lock a background save serialises under. Plain reads on
    // the thread that changes the store need no lock: a save only ever reads the values too.
    template<class Work>
    decltype(auto) withValues(Work&& work)
    {
        std::lock_guard guard(m_valuesLock);
        return work(values());
    }
    // Tells the change handler; called by the stores after their own changes.
    void changed();

    // How the serialised bytes reach the file: atomically, failures logged. Tests hold it.
    virtual bool writeFile(const std::string& bytes);

    // The two halves of every save. The number orders the states: writeInOrder drops a state
    // older than one already written, whichever thread got to the file first.
    struct Serialized {
        uint64_t number = 0;
        std::string bytes;
    };
    std::optional<Serialized> serializeValues();
    void writeInOrder(const Serialized& serialized);

private:
    void runWorker();

    // Recursive: a store's own locked operations run inside changeTogether.
    mutable std::recursive_mutex m_valuesLock;
    uint64_t m_lastSerialized = 0; // under m_valuesLock

    std::mutex m_fileLock;
    uint64_t m_lastWritten = 0; // under m_fileLock

    std::mutex m_workerLock;
    std::condition_variable m_workerWake;
    bool m_requested = false;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_worker;

    std::function<void()> m_changed;
};
