/*
 * Two waits that poll a condition against a steady clock, which changes of the system time do not
 * move: one sleeps between checks, the other dispatches main context events.
 */
#include "TestWait.h"

#include <glib.h>
#include <thread>

bool testWaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so even a zero timeout tests the condition once.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool testWaitUntilIterating(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A timeout source makes sure the blocking iteration wakes up to look at the clock.
    guint ticker = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = false;
    // The condition is evaluated first, so `met` also reflects what the last iteration brought
    // about.
    while (!(met = condition()) && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(ticker);
    return met;
}
