/*
 * Converts between a window level and its list index; both directions fall back to desktop, so an
 * unlisted level taken to an index and back becomes the desktop level.
 */
#include "logic/preferences/KVWindowLevelChoice.h"

#include "logic/shell/KVWindowLevel.h"

int KVWindowLevelChoice::indexForLevel(unsigned windowLevel)
{
    if (windowLevel == KVWindowLevel::floating)
        return floatingIndex;
    if (windowLevel == KVWindowLevel::normal)
        return normalIndex;
    return desktopIndex;
}

unsigned KVWindowLevelChoice::levelForIndex(int index)
{
    if (index == floatingIndex)
        return KVWindowLevel::floating;
    if (index == normalIndex)
        return KVWindowLevel::normal;
    return KVWindowLevel::desktop;
}
