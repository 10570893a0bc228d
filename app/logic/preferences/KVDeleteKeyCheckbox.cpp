/*
 * Turns the two settings into a title and check state, and a click back into a setting.
 */
#include "logic/preferences/KVDeleteKeyCheckbox.h"

KVDeleteKeyCheckbox::Appearance KVDeleteKeyCheckbox::appearance(bool setting, bool javaScript)
{
    if (javaScript)
        return { plainTitle, setting ? State::on : State::off };
    if (setting)
        return { "Don't send to previous page (needs \"Enable JavaScript\")", State::mixed };
    return { "Don't send to previous page (will \"Enable JavaScript\")", State::off };
}

bool KVDeleteKeyCheckbox::valueAfterClick(State before)
{
    // Mixed appears only while the setting is already true, so clicking it stores true again.
    return before != State::on;
}
