#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using KVUserInfo = std::map<std::string, std::any>;

struct KVNotification {
    std::string name;
    std::any object;
    KVUserInfo userInfo;

    // The object or a user-info value when it holds a T; null otherwise.
    template<class T>
    const T* objectAs() const { return std::any_cast<T>(&object); }
    template<class T>
    const T* infoAs(const std::string& key) const
    {
        auto found = userInfo.find(key);
        return found == userInfo.end() ? nullptr : std::any_cast<T>(&found->second);
    }
};

// The process's in-process broadcasts: string names, an optional object and a user-info map,
// delivered synchronously on the posting thread, in the order observers were added.
class KVNotificationCenter {
public:
    using Handler = std::function<void(const KVNotification&)>;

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

    [[nodiscard]] Observation addObserver(const std::string& name, Handler handler);
    void post(const std::string& name, std::any object = {}, KVUserInfo userInfo = {});

private:
    struct Entry {
        uint64_t id;
        std::string name;
        Handler handler;
        bool removed = false;
    };
    void remove(uint64_t id);

    std::mutex m_lock;
    uint64_t m_nextId = 1;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
