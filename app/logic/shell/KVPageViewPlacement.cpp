/*
 * The background flag counts only when tabs are preferred; otherwise a new window is chosen.
 */
#include "logic/shell/KVPageViewPlacement.h"

KVPageViewPlacement::Place KVPageViewPlacement::decide(bool openTabInsteadWindow, bool openOtherAppInBackground)
{
    if (!openTabInsteadWindow)
        return Place::newWindow;
    return openOtherAppInBackground ? Place::tabAsSettingSays : Place::selectedTab;
}
