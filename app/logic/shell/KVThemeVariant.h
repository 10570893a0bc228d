#pragma once

#include <optional>

// Whether the toolkit's dark theme variant is used. The user's appearance choice is light, dark,
// or (any other value) none; without a choice the controls follow the window's colour, so they
// stay readable on it. An empty answer leaves the variant as it is.
class KVThemeVariant {
public:
    static constexpr unsigned followWindow = 0;
    static constexpr unsigned light = 1;
    static constexpr unsigned dark = 2;

    // When the window takes the user's looks.
    static std::optional<bool> preferDarkForAppearance(unsigned appearance);
    // When the window takes a new background colour.
    static std::optional<bool> preferDarkForWindowColor(unsigned appearance, bool colorIsLight);
};
