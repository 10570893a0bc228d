/*
 * Turns a selection in view points into the snapshot rectangle to cut out and the size of the
 * resulting picture.
 */
#include "logic/shell/KVDockMonitorCapture.h"

#include <algorithm>
#include <cmath>

std::optional<KVDockMonitorCapture::Crop> KVDockMonitorCapture::crop(const KVDockMonitorSelection::Rect& selection, double viewWidth,
                                                                     double viewHeight, int snapshotWidth, int snapshotHeight)
{
    if (selection.width <= 0 || selection.height <= 0 || viewWidth <= 0 || viewHeight <= 0 || snapshotWidth <= 0 || snapshotHeight <= 0)
        return std::nullopt;
    // The comparisons are strict, so a selection that only touches the view's edge counts as off
    // it.
    bool overlapsView = selection.x < viewWidth && selection.maxX() > 0 && selection.y < viewHeight && selection.maxY() > 0;
    if (!overlapsView)
        return std::nullopt;
    // A view 400 points wide with an 800-pixel snapshot gives 2, so x 50 becomes 100.
    double scaleX = snapshotWidth / viewWidth;
    double scaleY = snapshotHeight / viewHeight;
    Crop crop;
    crop.x = selection.x * scaleX;
    crop.y = selection.y * scaleY;
    crop.width = selection.width * scaleX;
    crop.height = selection.height * scaleY;
    crop.imageWidth = imageWidth;
    // Follows the selection's proportions, 128 for a square, and stays at least 1 when a very flat
    // selection rounds to 0.
    crop.imageHeight = std::max(1, static_cast<int>(std::lround(imageWidth * selection.height / selection.width)));
    return crop;
}
