#pragma once

#include "logic/base/KVBroadcast.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

// The process's in-process broadcasts, each declared once with its payload type (KVBroadcasts.h),
// delivered synchronously on the posting thread, in the order observers were added.
class KVNotificationCenter {
public:
    // Removes its observer when it goes away, so an owner that dies can never be called back.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept { *this = std::move(other); }
        Observation& operator=(Observation&& other) noexcept;
        ~Observation() { reset(); }
        void reset();

    private:
        friend class KVNotificationCenter;
        Observation(KVNotificationCenter* center, uint64_t id)
            : m_center(center)
            , m_id(id)
        {
        }
        KVNotificationCenter* m_center = nullptr;
        uint64_t m_id = 0;
    };

    static KVNotificationCenter& defaultCenter();

    template<class Payload>
    [[nodiscard]] Observation addObserver(const KVBroadcast<Payload>& broadcast, std::type_identity_t<std::function<void(const Payload&)>> handler)
    {
        return add(broadcast.name, typeid(Payload), [handler = std::move(handler)](const void* payload) {
            handler(*static_cast<const Payload*>(payload));
        });
    }
    // A broadcast that carries nothing needs no parameter in its handler.
    template<class Payload>
        requires std::is_empty_v<Payload>
    [[nodiscard]] Observation addObserver(const KVBroadcast<Payload>& broadcast, std::function<void()> handler)
    {
        return add(broadcast.name, typeid(Payload), [handler = std::move(handler)](const void*) { handler(); });
    }

    template<class Payload>
    void post(const KVBroadcast<Payload>& broadcast, const std::type_identity_t<Payload>& payload)
    {
        deliver(broadcast.name, typeid(Payload), &payload);
    }
    template<class Payload>
        requires std::is_empty_v<Payload>
    void post(const KVBroadcast<Payload>& broadcast)
    {
        post(broadcast, Payload {});
    }

private:
    using Handler = std::function<void(const void* payload)>;
    struct Entry {
        uint64_t id;
        std::string name;
        std::type_index payloadType;
        Handler handler;
        bool removed = false;
    };
    Observation add(const char* name, std::type_index payloadType, Handler handler);
    void deliver(const char* name, std::type_index payloadType, const void* payload);
    void remove(uint64_t id);

    std::mutex m_lock;
    uint64_t m_nextId = 1;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
