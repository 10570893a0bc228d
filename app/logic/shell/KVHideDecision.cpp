/*
 * Picks the way to hide from one flag, keeping no state.
 */
#include "logic/shell/KVHideDecision.h"

KVHideDecision::Way KVHideDecision::wayToHide(bool trayIconShown)
{
    return trayIconShown ? Way::hideWindows : Way::minimiseWindows;
}
