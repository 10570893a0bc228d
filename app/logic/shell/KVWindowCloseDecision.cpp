/*
 * Hiding is decided first, so a last window that is kept never asks, however many tabs it has.
 */
#include "logic/shell/KVWindowCloseDecision.h"

KVWindowCloseDecision::Action KVWindowCloseDecision::decide(bool onlyWindow, bool closeApplication, bool confirmClosingTabs,
                                                            size_t tabCount)
{
    if (onlyWindow && !closeApplication)
        return Action::hideApplication;
    if (confirmClosingTabs && tabCount >= 2)
        return Action::askThenClose;
    return Action::close;
}
