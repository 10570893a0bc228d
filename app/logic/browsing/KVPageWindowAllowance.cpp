/*
 * Grants ungestured window requests while the count is below the limit: the twentieth passes, the
 * twenty-first is refused.
 */
#include "logic/browsing/KVPageWindowAllowance.h"

bool KVPageWindowAllowance::mayOpen(bool userGesture)
{
    if (userGesture)
        return true;
    if (m_opened >= maxWithoutUserGesture) {
        ++m_refused;
        return false;
    }
    ++m_opened;
    return true;
}

void KVPageWindowAllowance::pageCommitted()
{
    m_opened = 0;
    m_refused = 0;
}
