/*
 * Any one of three conditions quits at once; asking needs all to fail.
 */
#include "logic/shell/KVQuitDecision.h"

KVQuitDecision::Answer KVQuitDecision::decide(bool fromSignal, bool warnCloseWindows, size_t applicationWindows)
{
    if (fromSignal || !warnCloseWindows || applicationWindows < 2)
        return Answer::quitNow;
    return Answer::askFirst;
}
