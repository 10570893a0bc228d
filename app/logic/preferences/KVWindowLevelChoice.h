#pragma once

// The window level list of the appearance pane: floating, normal and desktop, in that order. A
// stored level that is neither floating nor normal shows as the desktop entry, so a level written
// by hand or by a profile still selects something.
class KVWindowLevelChoice {
public:
    static constexpr int floatingIndex = 0;
    static constexpr int normalIndex = 1;
    static constexpr int desktopIndex = 2;

    static int indexForLevel(unsigned windowLevel);
    // An index outside the list counts as the desktop entry, the list's last.
    static unsigned levelForIndex(int index);
};
