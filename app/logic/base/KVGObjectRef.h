#pragma once

#include <glib-object.h>
#include <utility>

// The one way this program owns what a C library hands it: a move-only handle that calls the
// library's own release function once. Every layer, the credential helper, the tools and the tests
// use these, so nobody frees a GLib value by hand or writes another deleter.
template<class T, auto Release>
class KVOwned {
public:
    KVOwned() = default;
    explicit KVOwned(T* pointer)
        : m_pointer(pointer)
    {
    }
    KVOwned(const KVOwned&) = delete;
    KVOwned& operator=(const KVOwned&) = delete;
    KVOwned(KVOwned&& other) noexcept
        : m_pointer(std::exchange(other.m_pointer, nullptr))
    {
    }
    KVOwned& operator=(KVOwned&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_pointer, nullptr));
        return *this;
    }
    ~KVOwned() { reset(); }

    void reset(T* pointer = nullptr)
    {
        if (T* old = std::exchange(m_pointer, pointer))
            Release(old);
    }
    T* release() { return std::exchange(m_pointer, nullptr); }
    // For C calls that return through a pointer argument (`GError**` and kin): drops what is held
    // and lets the call fill the handle in.
    T** out()
    {
        reset();
        return &m_pointer;
    }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

// Owns one reference to a plain GObject (WebKitGTK objects have no C++ wrappers). Adopting a
// floating reference sinks it, so a widget kept here outlives its removal from a container.
template<class T>
class KVGObjectRef : public KVOwned<T, g_object_unref> {
public:
    KVGObjectRef() = default;
    static KVGObjectRef adopt(T* object)
    {
        if (object && g_object_is_floating(object))
            g_object_ref_sink(object);
        return KVGObjectRef(object);
    }
    static KVGObjectRef retain(T* object) { return KVGObjectRef(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

private:
    explicit KVGObjectRef(T* object)
        : KVOwned<T, g_object_unref>(object)
    {
    }
};

using KVGError = KVOwned<GError, g_error_free>;
using KVGChars = KVOwned<gchar, g_free>;
using KVGStrv = KVOwned<gchar*, g_strfreev>;
using KVGBytes = KVOwned<GBytes, g_bytes_unref>;
using KVGVariant = KVOwned<GVariant, g_variant_unref>;
using KVGKeyFile = KVOwned<GKeyFile, g_key_file_free>;
using KVGUri = KVOwned<GUri, g_uri_unref>;
using KVGHashTable = KVOwned<GHashTable, g_hash_table_unref>;
using KVGDateTime = KVOwned<GDateTime, g_date_time_unref>;
// A g_malloc'd array of other things (g_free, not g_strfreev): the elements are not owned.
template<class Element>
using KVGArray = KVOwned<Element, g_free>;
