/*
 * Saves the values on the caller's thread or on one worker, by the same two steps: serialize under
 * m_valuesLock and take a rising number, then write under m_fileLock unless a higher number got
 * there first. m_workerLock guards only the worker's flags and start, and the worker releases it
 * while it saves, so new requests need not wait for the disk.
 */
#include "logic/stores/KVAutosavingManager.h"

KVAutosavingManager::KVAutosavingManager(std::string path)
    : KVManager(std::move(path))
{
}

KVAutosavingManager::~KVAutosavingManager()
{
    {
        std::lock_guard guard(m_workerLock);
        m_stopping = true;
    }
    m_workerWake.notify_all();
    // A save asked for before the end is still written: the worker finishes it before it stops.
    if (m_worker.joinable())
        m_worker.join();
}

void KVAutosavingManager::setChangeHandler(std::function<void()> handler)
{
    m_changed = std::move(handler);
}

void KVAutosavingManager::changed()
{
    if (m_changed)
        m_changed();
}

nlohmann::json KVAutosavingManager::json() const
{
    std::lock_guard guard(m_valuesLock);
    return KVManager::json();
}

void KVAutosavingManager::setJson(nlohmann::json json)
{
    {
        std::lock_guard guard(m_valuesLock);
        KVManager::setJson(std::move(json));
    }
    // Called after the lock is released, so the handler can read json() itself.
    changed();
}

std::optional<KVAutosavingManager::Serialized> KVAutosavingManager::serializeValues()
{
    std::lock_guard guard(m_valuesLock);
    auto bytes = serialize(values());
    if (!bytes)
        return std::nullopt;
    // The number is taken under the same lock as the values, so a higher one never stands for an
    // older state.
    return Serialized { ++m_lastSerialized, std::move(*bytes) };
}

void KVAutosavingManager::writeInOrder(const Serialized& serialized)
{
    std::lock_guard guard(m_fileLock);
    // A later state already went to the file (or was tried): this one would take it back.
    if (serialized.number <= m_lastWritten)
        return;
    m_lastWritten = serialized.number;
    writeFile(serialized.bytes);
}

bool KVAutosavingManager::writeFile(const std::string& bytes)
{
    return writeSerialized(getPath(), bytes);
}

void KVAutosavingManager::save()
{
    {
        std::lock_guard guard(m_workerLock);
        // This save covers a background request not yet begun, so it is withdrawn; the wake-up
        // lets waitForBackgroundSave look again.
        m_requested = false;
    }
    m_workerWake.notify_all();
    if (auto serialized = serializeValues())
        writeInOrder(*serialized);
}

void KVAutosavingManager::saveInBackground()
{
    {
        std::lock_guard guard(m_workerLock);
        m_requested = true;
        if (!m_worker.joinable())
            m_worker = std::thread([this] { runWorker(); });
    }
    m_workerWake.notify_all();
}

void KVAutosavingManager::waitForBackgroundSave()
{
    std::unique_lock lock(m_workerLock);
    m_workerWake.wait(lock, [this] { return !m_requested && !m_writing; });
}

void KVAutosavingManager::runWorker()
{
    std::unique_lock lock(m_workerLock);
    for (;;) {
        m_workerWake.wait(lock, [this] { return m_requested || m_stopping; });
        // Testing the request rather than m_stopping makes a last request get written before the
        // thread ends.
        if (!m_requested)
            return;
        m_requested = false;
        // Set before the lock is released, so waitForBackgroundSave cannot find both flags false
        // while this write is still ahead.
        m_writing = true;
        lock.unlock();
        if (auto serialized = serializeValues())
            writeInOrder(*serialized);
        lock.lock();
        m_writing = false;
        m_workerWake.notify_all();
    }
}
