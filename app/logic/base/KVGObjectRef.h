#pragma once

#include <glib-object.h>
#include <utility>

// Owns one reference to a plain GObject (WebKitGTK objects have no C++ wrappers). Adopting a
// floating reference sinks it, so a widget kept here outlives its removal from a container.
template<class T>
class KVGObjectRef {
public:
    KVGObjectRef() = default;
    static KVGObjectRef adopt(T* object)
    {
        KVGObjectRef ref;
        ref.m_object = object;
        if (object && g_object_is_floating(object))
            g_object_ref_sink(object);
        return ref;
    }
    static KVGObjectRef retain(T* object)
    {
        KVGObjectRef ref;
        ref.m_object = object ? static_cast<T*>(g_object_ref(object)) : nullptr;
        return ref;
    }

    KVGObjectRef(const KVGObjectRef&) = delete;
    KVGObjectRef& operator=(const KVGObjectRef&) = delete;
    KVGObjectRef(KVGObjectRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    KVGObjectRef& operator=(KVGObjectRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~KVGObjectRef() { reset(); }

    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
