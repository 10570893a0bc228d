/*
 * Admits a caller only when its uid is known and equals the service's.
 */
#include "TarvoCallerPolicy.h"

bool TarvoCallerPolicy::shouldAcceptCaller(std::optional<uint32_t> callerUid, uint32_t serviceUid)
{
    return callerUid && *callerUid == serviceUid;
}
