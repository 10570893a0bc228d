/*
 * Levels are compared as signed numbers, so 0x80000019 lies below normal, not above floating.
 */
#include "logic/shell/KVWindowLevel.h"

bool KVWindowLevel::keepsAbove(unsigned windowLevel)
{
    return signedLevel(windowLevel) >= static_cast<int32_t>(floating);
}

bool KVWindowLevel::keepsBelow(unsigned windowLevel)
{
    return signedLevel(windowLevel) < static_cast<int32_t>(normal);
}
