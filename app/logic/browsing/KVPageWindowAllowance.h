#pragma once

#include <cstdint>

// How many windows and tabs a page may open on its own, without the user's click or key behind
// the request: a fixed number for each page load, counted afresh when the view commits a new
// load. Requests the user made are always allowed and not counted.
class KVPageWindowAllowance {
public:
    static constexpr unsigned maxWithoutUserGesture = 20;

    // Whether one more window may open now; an allowed request without a gesture is counted.
    bool mayOpen(bool userGesture);
    // A new page load has committed in the view the count belongs to.
    void pageCommitted();

    unsigned openedWithoutGesture() const { return m_opened; }
    // Refused since the last commit.
    uint64_t refused() const { return m_refused; }

private:
    unsigned m_opened = 0;
    uint64_t m_refused = 0;
};
