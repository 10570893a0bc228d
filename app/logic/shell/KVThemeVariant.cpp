/*
 * Splits the answer between two events: each of the values 0, 1 and 2 is answered by just one
 * function, others by neither.
 */
#include "logic/shell/KVThemeVariant.h"

std::optional<bool> KVThemeVariant::preferDarkForAppearance(unsigned appearance)
{
    if (appearance == light || appearance == dark)
        return appearance == dark;
    return std::nullopt;
}

std::optional<bool> KVThemeVariant::preferDarkForWindowColor(unsigned appearance, bool colorIsLight)
{
    if (appearance == followWindow)
        return !colorIsLight;
    return std::nullopt;
}
