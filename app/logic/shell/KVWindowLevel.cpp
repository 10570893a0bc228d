#include "logic/shell/KVWindowLevel.h"

bool KVWindowLevel::keepsAbove(unsigned windowLevel)
{
    return windowLevel >= floating;
}
