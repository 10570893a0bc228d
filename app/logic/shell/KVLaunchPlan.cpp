/*
 * Copies two flags into the plan in every case, then fills in the window fields only when
 * restoring applies.
 */
#include "logic/shell/KVLaunchPlan.h"

KVLaunchPlan::Plan KVLaunchPlan::decide(bool statusBarMode, bool enterprise, bool restoreWindowsAndTabs, bool openTabInsteadWindow)
{
    Plan plan;
    plan.menuBarMode = statusBarMode;
    plan.profileLooks = enterprise;
    // Leaves goHome and ignore in place, so openTabInsteadWindow has no effect here.
    if (statusBarMode || !restoreWindowsAndTabs)
        return plan;
    plan.firstWindow = enterprise ? FirstWindow::goHome : FirstWindow::restoreFirstKey;
    plan.furtherKeys = openTabInsteadWindow ? FurtherKeys::asTabsOfFrontWindow : FurtherKeys::asWindows;
    return plan;
}
