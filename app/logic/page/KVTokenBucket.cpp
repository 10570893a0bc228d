#include "logic/page/KVTokenBucket.h"

#include <utility>

KVTokenBucket::KVTokenBucket(unsigned burst, Clock::duration interval)
    : m_burst(burst)
    , m_interval(interval)
    , m_tokens(burst)
{
}

void KVTokenBucket::refill(Clock::time_point now)
{
    // While the bucket is full no token is earned, so the wait for the next one starts when the
    // first is spent.
    if (!m_lastRefill || now < *m_lastRefill || m_tokens >= m_burst) {
        m_lastRefill = now;
        return;
    }
    if (m_interval <= Clock::duration::zero()) {
        m_tokens = m_burst;
        m_lastRefill = now;
        return;
    }
    auto earned = (now - *m_lastRefill) / m_interval;
    if (earned <= 0)
        return;
    if (static_cast<uint64_t>(earned) >= m_burst - m_tokens) {
        m_tokens = m_burst;
        m_lastRefill = now;
        return;
    }
    m_tokens += static_cast<unsigned>(earned);
    // The part of an interval already waited keeps counting towards the next token.
    *m_lastRefill += earned * m_interval;
}

KVTokenBucket::Verdict KVTokenBucket::take(Clock::time_point now)
{
    refill(now);
    if (m_tokens == 0) {
        return { false, ++m_droppedInARow };
    }
    --m_tokens;
    return { true, std::exchange(m_droppedInARow, 0) };
}
