#include "logic/browsing/KVScriptDialogLoop.h"

KVScriptDialogLoop::Action KVScriptDialogLoop::dialogRequested()
{
    if (m_stopped)
        return Action::AnswerAtOnce;
    ++m_dialogsThisLoad;
    // A single dialog is what pages mean almost always; offering to stop it would only be noise.
    return m_dialogsThisLoad >= 2 ? Action::AskOfferingToStop : Action::Ask;
}

void KVScriptDialogLoop::pageNavigated()
{
    m_dialogsThisLoad = 0;
    m_stopped = false;
}
