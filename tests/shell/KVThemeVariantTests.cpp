/*
 * Runs two functions over one table to see how the appearance setting and the window colour choose
 * light or dark controls. Both return an optional: true for dark, false for light, nullopt when
 * that function has no say.
 */
#include "logic/shell/KVThemeVariant.h"

#include <gtest/gtest.h>
#include <optional>

TEST(KVThemeVariant, TheUsersAppearanceWinsAndWithoutOneTheControlsFollowTheWindowColour)
{
    struct Row {
        const char* name;
        unsigned appearance;
        bool colorIsLight;
        std::optional<bool> forAppearance;
        std::optional<bool> forWindowColor;
    };
    // At most one of the two answers holds a value in a row, so the setting and the colour cannot
    // contradict each other.
    const Row rows[] = {
        { "following, light window: light controls", 0, true, std::nullopt, false },
        { "following, dark window: dark controls", 0, false, std::nullopt, true },
        { "light chosen: light, and a dark window does not change it", 1, false, false, std::nullopt },
        { "dark chosen: dark, and a light window does not change it", 2, true, true, std::nullopt },
        { "an unknown value: the system's variant, and the window does not change it", 3, false, std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVThemeVariant::preferDarkForAppearance(row.appearance), row.forAppearance);
        EXPECT_EQ(KVThemeVariant::preferDarkForWindowColor(row.appearance, row.colorIsLight), row.forWindowColor);
    }
}
