/*
 * Maps the stored choice to a place first, then derives both flags, one of which depends on that
 * place.
 */
#include "logic/shell/KVOpenURLDecision.h"

KVOpenURLDecision::Decision KVOpenURLDecision::decide(unsigned openLinksIn, bool hasFrontWindow, bool applicationHidden)
{
    Decision decision;
    switch (openLinksIn) {
    case inNewWindow:
        decision.place = Place::newWindow;
        break;
    case inNewTab:
        decision.place = Place::newTabOfFrontWindow;
        break;
    case inCurrentTab:
        decision.place = Place::currentTab;
        break;
    default:
        // For 3, say, place stays nothing and both flags stay false, even when the application is
        // hidden.
        return decision;
    }
    // A new window needs no window to open from.
    decision.makeWindowFirst = !hasFrontWindow && decision.place != Place::newWindow;
    decision.showHiddenApplication = applicationHidden;
    return decision;
}
