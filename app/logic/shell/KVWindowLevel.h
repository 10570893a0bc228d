#pragma once

#include <cstdint>

// How the stored window level shows on a Linux desktop. The levels are numbers of a window system
// with many layers; a Linux window manager offers "above the others", the ordinary stacking and
// "below the others", so the floating level and every level over it keep the window above, the
// levels under normal (the desktop's among them) keep it below, and the rest leave it among the
// others. The store keeps levels unsigned: a level under normal is kept as its 32-bit pattern.
class KVWindowLevel {
public:
    static constexpr unsigned normal = 0;
    static constexpr unsigned floating = 3;
    // The desktop's level, -2147483623, as the store keeps it.
    static constexpr unsigned desktop = 0x80000019u;

    static bool keepsAbove(unsigned windowLevel);
    static bool keepsBelow(unsigned windowLevel);

private:
    static int32_t signedLevel(unsigned windowLevel) { return static_cast<int32_t>(windowLevel); }
};
