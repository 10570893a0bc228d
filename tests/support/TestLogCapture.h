#pragma once

#include <algorithm>
#include <glib.h>
#include <mutex>
#include <string>
#include <vector>

// Collects what the program writes to one GLib log domain while a test runs; messages of that
// domain reach only this capture meanwhile (warnings then fail nothing and print nothing).
class TestLogCapture {
public:
    explicit TestLogCapture(std::string domain)
        : m_domain(std::move(domain))
        , m_handler(g_log_set_handler(m_domain.c_str(), GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                                      &TestLogCapture::record, this))
    {
    }
    ~TestLogCapture() { g_log_remove_handler(m_domain.c_str(), m_handler); }

    TestLogCapture(const TestLogCapture&) = delete;
    TestLogCapture& operator=(const TestLogCapture&) = delete;

    // How many lines contain `text`.
    size_t count(const std::string& text) const
    {
        std::lock_guard guard(m_lock);
        return std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    size_t size() const
    {
        std::lock_guard guard(m_lock);
        return m_lines.size();
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

private:
    static void record(const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
    {
        auto* capture = static_cast<TestLogCapture*>(self);
        std::lock_guard guard(capture->m_lock);
        capture->m_lines.emplace_back(message);
    }

    const std::string m_domain;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    guint m_handler;
};
