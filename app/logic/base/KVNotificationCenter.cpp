/*
 * Keeps the observers in one list behind a mutex and calls the matching ones on the thread that
 * posts. Adding an observer yields an Observation that holds the center and an id, and resetting
 * or destroying it takes the entry out again. Delivery first copies shared pointers to the
 * matching entries under the lock, then calls their handlers without it, so the list may change
 * meanwhile.
 */
#include "logic/base/KVNotificationCenter.h"

#include <algorithm>
#include <glib.h>
#include <utility>

KVNotificationCenter& KVNotificationCenter::defaultCenter()
{
    static KVNotificationCenter center;
    return center;
}

KVNotificationCenter::Observation& KVNotificationCenter::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        reset();
        m_center = std::exchange(other.m_center, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void KVNotificationCenter::Observation::reset()
{
    if (m_center)
        m_center->remove(m_id);
    m_center = nullptr;
    m_id = 0;
}

KVNotificationCenter::Observation KVNotificationCenter::add(const char* name, std::type_index payloadType, Handler handler)
{
    std::lock_guard guard(m_lock);
    uint64_t id = m_nextId++;
    m_entries.push_back(std::make_shared<Entry>(Entry { id, name, payloadType, std::move(handler) }));
    return Observation(this, id);
}

void KVNotificationCenter::remove(uint64_t id)
{
    std::lock_guard guard(m_lock);
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [id](const auto& entry) { return entry->id == id; });
    if (found == m_entries.end())
        return;
    (*found)->removed = true;
    // A delivery under way may still hold this entry through its own shared pointer, so erasing
    // alone would not stop the call; the flag set above does.
    m_entries.erase(found);
}

void KVNotificationCenter::deliver(const char* name, std::type_index payloadType, const void* payload)
{
    // Handlers run without the lock held: they may post, add or remove observers themselves.
    std::vector<std::shared_ptr<Entry>> receivers;
    bool mismatched = false;
    {
        std::lock_guard guard(m_lock);
        for (const auto& entry : m_entries) {
            if (entry->name != name)
                continue;
            // Only a broadcast declared outside the one list can get here; its observers would
            // read the payload as a type it is not.
            if (entry->payloadType != payloadType)
                mismatched = true;
            else
                receivers.push_back(entry);
        }
    }
    if (mismatched)
        g_warning("the broadcast \"%s\" was posted with a payload its observers do not take; they were not called", name);
    // The flag is read afresh before each call, so an observer removed by an earlier handler is
    // skipped. One added meanwhile is not in the copy and first hears the next post.
    for (const auto& entry : receivers) {
        bool removed;
        {
            std::lock_guard guard(m_lock);
            removed = entry->removed;
        }
        if (!removed)
            entry->handler(payload);
    }
}
