/*
 * Covers the window rectangle: its text form, the change between bottom-left and top-left origins,
 * overlap with a monitor, and the position chosen when the real one is unknown. A frame is x, y,
 * width and height with y counted up from the bottom, so the top edge is at y plus height.
 */
#include "logic/shell/KVWindowFrame.h"

#include <gtest/gtest.h>

TEST(KVWindowFrame, ReadsAndWritesTheRectangleText)
{
    // Spaces are free: the third text has some around it and none after its commas.
    const std::pair<std::string, KVWindowFrame> cases[] = {
        { "{{100, 200}, {1200, 800}}", { 100, 200, 1200, 800 } },
        { "{{-50.5, 0}, {320, 400}}", { -50.5, 0, 320, 400 } },
        { "  {{1,2},{3,4}} ", { 1, 2, 3, 4 } },
    };
    for (const auto& [text, frame] : cases)
        EXPECT_EQ(KVWindowFrame::fromString(text), frame) << text;
    EXPECT_EQ((KVWindowFrame { 100, 200, 1200, 800 }).toString(), "{{100, 200}, {1200, 800}}");
    EXPECT_EQ((KVWindowFrame { -50.5, 0.25, 320, 400 }).toString(), "{{-50.5, 0.25}, {320, 400}}");
}

TEST(KVWindowFrame, TextThatDoesNotParseIsTheZeroRectangle)
{
    // Parsing is all or nothing: a missing brace or trailing text discards numbers that were
    // already read, and 1e999 is out of range for a double.
    for (const char* text : { "", "garbage", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}", "{{a, 2}, {3, 4}}", "{{1, 2}, {3, 4}} extra", "{{1e999, 2}, {3, 4}}" })
        EXPECT_TRUE(KVWindowFrame::fromString(text).isZero()) << text;
    // Zeros that parse well look the same as bad text to a caller that asks isZero.
    EXPECT_TRUE(KVWindowFrame::fromString("{{0, 0}, {0, 0}}").isZero());
}

TEST(KVWindowFrame, ConvertsBetweenBottomLeftAndTopLeftOrigins)
{
    // On a 1080-high monitor a 400-high window at the top-left corner sits 680 above the bottom.
    KVWindowFrame frame = KVWindowFrame::fromTopLeft(0, 0, 320, 400, 1080);
    EXPECT_EQ(frame, (KVWindowFrame { 0, 680, 320, 400 }));
    EXPECT_EQ(frame.topInTopLeftCoordinates(1080), 0);
    // The way back: the top edge is at 0 + 400, so it lies 1080 - 400 = 680 below the monitor's
    // top.
    EXPECT_EQ((KVWindowFrame { 0, 0, 320, 400 }).topInTopLeftCoordinates(1080), 680);
}

TEST(KVWindowFrame, KnowsWhetherItOverlapsAMonitor)
{
    KVWindowFrame monitor { 0, 0, 1920, 1080 };
    EXPECT_TRUE((KVWindowFrame { 100, 100, 800, 600 }).intersects(monitor));
    // Spans x from -700 to 100, so a strip 100 wide is still on the monitor, and a partial overlap
    // is enough.
    EXPECT_TRUE((KVWindowFrame { -700, 100, 800, 600 }).intersects(monitor));
    EXPECT_FALSE((KVWindowFrame { 5000, 100, 800, 600 }).intersects(monitor));
    EXPECT_FALSE((KVWindowFrame { 100, -700, 800, 600 }).intersects(monitor));
}

TEST(KVWindowFrame, AWindowWhosePositionIsUnknownKeepsTheTopLeftCornerItWasPlacedAt)
{
    struct Case {
        const char* what;
        std::optional<KVWindowFrame> placed;
        double width, height;
        KVWindowFrame expected;
    };
    // A new height moves y to keep the top in place: 800 - 700 = 100 when taller, 800 - 400 = 400
    // when shorter. Without a placed frame, x is (1920 - 1000) / 2 = 460 and y is (1080 - 600) / 2
    // = 240.
    const Case cases[] = {
        { "same size as placed", KVWindowFrame { 100, 200, 900, 600 }, 900, 600, { 100, 200, 900, 600 } },
        // Windows grow down and to the right from their top-left corner, which sits at 800 here.
        { "made taller", KVWindowFrame { 100, 200, 900, 600 }, 900, 700, { 100, 100, 900, 700 } },
        { "made narrower and shorter", KVWindowFrame { 100, 200, 900, 600 }, 500, 400, { 100, 400, 500, 400 } },
        { "placed off the primary monitor", KVWindowFrame { -1500, 50, 800, 600 }, 800, 600, { -1500, 50, 800, 600 } },
        { "never placed: centred", std::nullopt, 1000, 600, { 460, 240, 1000, 600 } },
    };
    for (const auto& [what, placed, width, height, expected] : cases)
        EXPECT_EQ(KVWindowFrame::withUnknownPosition(placed, width, height, 1920, 1080), expected) << what;
}
