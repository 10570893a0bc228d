#pragma once

#include "logic/base/KVGWeakRef.h"

#include <glib-object.h>
#include <memory>
#include <utility>

// One handler on a GObject's signal, disconnected when this goes. The instance is watched, not
// kept: an instance that is gone first took its handlers with it.
class KVSignalConnection {
public:
    KVSignalConnection() = default;
    // `freeData`, when given, frees `data` once the handler is gone, however it goes.
    KVSignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data, GClosureNotify freeData = nullptr)
        : m_instance(std::make_unique<KVGWeakRef<GObject>>(G_OBJECT(instance)))
        , m_handler(g_signal_connect_data(instance, signal, callback, data, freeData, GConnectFlags(0)))
    {
    }
    KVSignalConnection(KVSignalConnection&& other) noexcept
        : m_instance(std::move(other.m_instance))
        , m_handler(std::exchange(other.m_handler, 0))
    {
    }
    KVSignalConnection& operator=(KVSignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_instance = std::move(other.m_instance);
            m_handler = std::exchange(other.m_handler, 0);
        }
        return *this;
    }
    KVSignalConnection(const KVSignalConnection&) = delete;
    KVSignalConnection& operator=(const KVSignalConnection&) = delete;
    ~KVSignalConnection() { disconnect(); }

    // Leaves the handler connected for the rest of the instance's life.
    void release()
    {
        m_instance.reset();
        m_handler = 0;
    }

    void disconnect()
    {
        if (!m_instance || !m_handler)
            return;
        if (auto instance = m_instance->get(); instance && g_signal_handler_is_connected(instance.get(), m_handler))
            g_signal_handler_disconnect(instance.get(), m_handler);
        m_instance.reset();
        m_handler = 0;
    }

private:
    std::unique_ptr<KVGWeakRef<GObject>> m_instance;
    gulong m_handler = 0;
};
