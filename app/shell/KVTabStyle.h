#pragma once

// The tab bar's geometry: tabs take their optimum width while they fit and shrink towards the
// minimum when they do not; with a single tab there is no bar at all.
class KVTabStyle {
public:
    static constexpr int minimumWidth = 30;
    static constexpr int optimumWidth = 100;
    static constexpr int maximumWidth = 150;
    static constexpr int barHeight = 26;
    static constexpr int restoringBarHeight = 22;
    static constexpr int bookmarkBarHeight = 22;
    static constexpr int iconSide = 12;

    static int tabWidth(int availableWidth, int tabCount)
    {
        if (tabCount <= 0)
            return optimumWidth;
        int share = availableWidth / tabCount;
        return share < minimumWidth ? minimumWidth : share > optimumWidth ? optimumWidth : share;
    }
    static int tabBarHeight(int tabCount) { return tabCount >= 2 ? barHeight : 0; }
};
