/*
 * Chooses the close-tab action from the tab count; zero counts as one, and closeApplication
 * matters only then.
 */
#include "logic/shell/KVCloseTabDecision.h"

KVCloseTabDecision::Action KVCloseTabDecision::decide(size_t tabCount, bool closeApplication)
{
    if (tabCount >= 3)
        return Action::removeTab;
    if (tabCount == 2)
        return Action::removeTabAndHideToolbar;
    return closeApplication ? Action::closeWindow : Action::hideApplication;
}
