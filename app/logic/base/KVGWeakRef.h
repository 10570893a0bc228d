#pragma once

#include "logic/base/KVGObjectRef.h"

#include <glib-object.h>

// Watches one GObject without keeping it alive: `get` hands out a reference while it lives and
// none once it is gone. The engine keeps the holder's address, so it is neither copied nor moved.
template<class T>
class KVGWeakRef {
public:
    explicit KVGWeakRef(T* object) { g_weak_ref_init(&m_ref, object); }
    ~KVGWeakRef() { g_weak_ref_clear(&m_ref); }
    KVGWeakRef(const KVGWeakRef&) = delete;
    KVGWeakRef& operator=(const KVGWeakRef&) = delete;

    KVGObjectRef<T> get() { return KVGObjectRef<T>::adopt(static_cast<T*>(g_weak_ref_get(&m_ref))); }

private:
    GWeakRef m_ref;
};
