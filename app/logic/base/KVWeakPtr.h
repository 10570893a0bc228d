#pragma once

#include <memory>

// What a callback that may run after its object is gone holds. One kind a case:
// - a C++ object of ours (a controller, a view, a handler): the object owns a KVWeakFactory and
//   hands out KVWeakPtr; the callback asks `get()` and does nothing once it answers null;
// - a GObject the engine may drop first: KVGWeakRef;
// - an engine or GIO operation to abandon with its owner: a GCancellable the owner cancels.
template<class T>
class KVWeakPtr {
public:
    KVWeakPtr() = default;
    T* get() const { return m_alive.expired() ? nullptr : m_object; }
    explicit operator bool() const { return get() != nullptr; }

private:
    template<class>
    friend class KVWeakFactory;
    KVWeakPtr(T* object, std::weak_ptr<void> alive)
        : m_object(object)
        , m_alive(std::move(alive))
    {
    }

    T* m_object = nullptr;
    std::weak_ptr<void> m_alive;
};

// Kept as a member of the object it watches: its end is the object's end, and every KVWeakPtr
// handed out answers null from then on. Callbacks run on the main loop, so no lock is involved.
template<class T>
class KVWeakFactory {
public:
    explicit KVWeakFactory(T* object)
        : m_object(object)
    {
    }
    KVWeakFactory(const KVWeakFactory&) = delete;
    KVWeakFactory& operator=(const KVWeakFactory&) = delete;

    KVWeakPtr<T> weak() const { return KVWeakPtr<T>(m_object, m_alive); }

private:
    T* m_object;
    std::shared_ptr<void> m_alive = std::make_shared<int>(0);
};
