#pragma once

// How the stored window level shows on a Linux desktop. The levels are numbers of a window system
// with many layers; a Linux window manager offers "above the others" and the ordinary stacking, so
// the floating level and every level over it keep the window above, and the lower ones leave it
// among the others.
class KVWindowLevel {
public:
    static constexpr unsigned normal = 0;
    static constexpr unsigned floating = 3;

    static bool keepsAbove(unsigned windowLevel);
};
