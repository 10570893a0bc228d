/*
 * Checks by table how KVDockMonitorCapture::crop turns a square selected in the view's points into
 * a rectangle of the snapshot's pixels and the size of the resulting image. Selections that are
 * empty or wholly outside, and views or snapshots without size, must give no crop.
 */
#include "logic/shell/KVDockMonitorCapture.h"

#include <gtest/gtest.h>

using Crop = KVDockMonitorCapture::Crop;
using Rect = KVDockMonitorSelection::Rect;

TEST(KVDockMonitorCapture, TheSquareIsTakenFromTheSnapshotsOwnPixelsAt128Wide)
{
    struct Row {
        const char* name;
        Rect selection;
        double viewWidth, viewHeight;
        int snapshotWidth, snapshotHeight;
        std::optional<Crop> expected;
    };
    // The scale is snapshot size over view size: 800 / 400 = 2 turns 100 into 200 and 30 into 60.
    // The image is 128 wide and its height follows the proportions, 128 * 30 / 60 = 64. A partly
    // covered selection keeps its negative y.
    const Row rows[] = {
        { "one pixel a point", { 100, 100, 30, 30 }, 800, 600, 800, 600, Crop { 100, 100, 30, 30, 128, 128 } },
        // Measured on this engine: a display scaled by two gives a snapshot of twice the size.
        { "two pixels a point: the square does not shift", { 100, 100, 30, 30 }, 400, 300, 800, 600, Crop { 200, 200, 60, 60, 128, 128 } },
        { "half-covered by the top edge keeps its size", { 10, -20, 40, 40 }, 800, 600, 800, 600, Crop { 10, -20, 40, 40, 128, 128 } },
        { "a rectangle keeps its proportions", { 0, 0, 60, 30 }, 800, 600, 800, 600, Crop { 0, 0, 60, 30, 128, 64 } },
        { "empty", { 100, 100, 0, 0 }, 800, 600, 800, 600, std::nullopt },
        { "wholly above the view", { 100, -40, 30, 30 }, 800, 600, 800, 600, std::nullopt },
        { "right of the view", { 800, 100, 30, 30 }, 800, 600, 800, 600, std::nullopt },
        { "a view without size", { 100, 100, 30, 30 }, 0, 0, 800, 600, std::nullopt },
        { "an empty snapshot", { 100, 100, 30, 30 }, 800, 600, 0, 0, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto crop = KVDockMonitorCapture::crop(row.selection, row.viewWidth, row.viewHeight, row.snapshotWidth, row.snapshotHeight);
        // Once both sides agree, a present crop guarantees an expected one to dereference.
        ASSERT_EQ(crop.has_value(), row.expected.has_value());
        if (crop) {
            EXPECT_EQ(*crop, *row.expected) << crop->x << "," << crop->y << " " << crop->width << "x" << crop->height << " -> "
                                            << crop->imageWidth << "x" << crop->imageHeight;
        }
    }
}
