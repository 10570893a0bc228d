#pragma once

#include "logic/shell/KVDockMonitorSelection.h"

#include <optional>

// Which pixels of a page snapshot become the dock monitor's picture, and at what size. The engine
// hands back a snapshot of the visible page in device pixels (twice the view's size on a display
// scaled by two, with no scale recorded on the surface), so the square, given in the view's
// points, is scaled by the snapshot's own pixels per point.
class KVDockMonitorCapture {
public:
    static constexpr unsigned intervalMilliseconds = 2000;
    static constexpr int imageWidth = 128;
    // Half the width: the square picture becomes a disc.
    static constexpr double cornerRadius = 64;

    struct Crop {
        // In snapshot pixels; may reach past the snapshot, which leaves that part transparent.
        double x = 0, y = 0, width = 0, height = 0;
        int imageWidth = 0, imageHeight = 0;
        bool operator==(const Crop&) const = default;
    };

    // None when the square is empty, the view or snapshot has no size, or the square lies wholly
    // off the view: such a capture would only wipe the icon.
    static std::optional<Crop> crop(const KVDockMonitorSelection::Rect& selectionInView, double viewWidth, double viewHeight, int snapshotWidth,
                                    int snapshotHeight);
};
