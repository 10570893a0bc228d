/*
 * Computes the geometry of the tray mode and compares it with tables of expected values, without
 * opening a window. The rows cover the size after a drag and how it is stored, the place and look
 * of the grip, the size a window returns at, the pop-over's position and the badge on the icon.
 * The functions are static and take all they need as arguments, so no order of calls matters.
 */
#include "logic/shell/KVStatusBarLayout.h"

#include <gtest/gtest.h>

using Layout = KVStatusBarLayout;

TEST(KVStatusBarLayout, TheGripFollowsThePointerTwiceInWidthAndStaysNarrowerThanTheScreen)
{
    struct Row {
        const char* name;
        Layout::Size content;
        double dx, dy, visibleWidth;
        Layout::Size expected;
        std::pair<unsigned, unsigned> stored;
    };
    // A drag adds twice dx to the width and dy to the height. The width stops at the visible width
    // less 20: 1800 + 2 * 50 gives 1900, the limit for 1920, while 49 gives 1898.
    const Row rows[] = {
        { "ten points right widens by twenty", { 400, 400 }, 10, 0, 1920, { 420, 400 }, { 420, 400 } },
        { "down grows the height one to one", { 400, 400 }, 0, 15, 1920, { 400, 415 }, { 400, 415 } },
        { "left and up shrink", { 400, 400 }, -25, -30, 1920, { 350, 370 }, { 350, 370 } },
        { "twenty short of the screen is the widest", { 1800, 400 }, 50, 0, 1920, { 1900, 400 }, { 1900, 400 } },
        { "just under that limit stays", { 1800, 400 }, 49, 0, 1920, { 1898, 400 }, { 1898, 400 } },
        { "fractions are cut off when stored", { 400.9, 400 }, 0.3, 0.7, 1920, { 401.5, 400.7 }, { 401, 400 } },
        { "a negative size is stored as nothing", { 30, 30 }, -40, -50, 1920, { -50, -20 }, { 0, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout::Size size = Layout::draggedSize(row.content, row.dx, row.dy, row.visibleWidth);
        EXPECT_DOUBLE_EQ(size.width, row.expected.width);
        EXPECT_DOUBLE_EQ(size.height, row.expected.height);
        // Storing cuts fractions off and turns a negative side into 0, which matters because the
        // stored numbers are unsigned.
        EXPECT_EQ(Layout::storedSize(size), row.stored);
    }
}

TEST(KVStatusBarLayout, TheGripSitsTwentyFromTheRightAndSixFromTheTop)
{
    // Only the width moves the grip: 400 - 20 = 380 and 620 - 20 = 600.
    EXPECT_EQ(Layout::gripFrame({ 400, 400 }), (Layout::Rect { 380, 6, 16, 16 }));
    EXPECT_EQ(Layout::gripFrame({ 620, 300 }), (Layout::Rect { 600, 6, 16, 16 }));
    // An unset value looks the same as true; only an explicit false changes the style.
    EXPECT_EQ(Layout::gripStyle(std::nullopt), Layout::GripStyle::greyFilledBlueStroke);
    EXPECT_EQ(Layout::gripStyle(true), Layout::GripStyle::greyFilledBlueStroke);
    EXPECT_EQ(Layout::gripStyle(false), Layout::GripStyle::whiteFilledGreenStroke);
}

TEST(KVStatusBarLayout, ASmallWindowComesBackAtTenTwentyFourBySevenSixtyEight)
{
    struct Row {
        const char* name;
        Layout::Size frame;
        Layout::Size expected;
    };
    // Either side at 400 or below replaces both, so 300 by 900 does not keep its height.
    const Row rows[] = {
        { "a large window keeps its size", { 1200, 800 }, { 1200, 800 } },
        { "just over the limit both ways", { 401, 401 }, { 401, 401 } },
        { "three hundred wide", { 300, 900 }, { 1024, 768 } },
        { "four hundred wide is small", { 400, 900 }, { 1024, 768 } },
        { "four hundred high is small", { 900, 400 }, { 1024, 768 } },
        { "a window never placed", { 0, 0 }, { 1024, 768 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Layout::switchBackSize(row.frame), row.expected);
    }
}

TEST(KVStatusBarLayout, ThePopOverOpensAtTheClickInsideTheWorkArea)
{
    const Layout::Rect workArea { 0, 30, 1920, 1050 };
    const Layout::Size popOver { 400, 400 };
    struct Row {
        const char* name;
        std::optional<Layout::Point> click;
        Layout::Point expected;
    };
    // The pop-over is centred on the click and kept inside the work area: 1000 - 400 / 2 = 800,
    // while 1910 - 200 = 1710 is pulled back to 1920 - 400 = 1520. For a bottom panel it ends at
    // the click, 1070 - 400 = 670.
    const Row rows[] = {
        { "under a click in a top panel, centred", Layout::Point { 1000, 10 }, { 800, 30 } },
        { "a click at the far right keeps it on screen", Layout::Point { 1910, 12 }, { 1520, 30 } },
        { "a click at the far left keeps it on screen", Layout::Point { 5, 12 }, { 0, 30 } },
        { "a bottom panel opens it upwards", Layout::Point { 1000, 1070 }, { 800, 670 } },
        { "a click the tray did not place goes top right", std::nullopt, { 1520, 30 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Layout::popOverOrigin(row.click, popOver, workArea), row.expected);
    }
}

TEST(KVStatusBarLayout, TheBadgeDotScalesFromTheTwentyTwoPointItem)
{
    struct Row {
        int side;
        Layout::Rect dot;
        double font;
    };
    const Row rows[] = {
        { 22, { 7, 2, 15, 15 }, 8 },
        { 44, { 14, 4, 30, 30 }, 16 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.side);
        EXPECT_EQ(Layout::badgeDotRect(row.side), row.dot);
        EXPECT_DOUBLE_EQ(Layout::badgeFontSize(row.side), row.font);
        Layout::Rect icon = Layout::iconRect(row.side);
        // The icon takes 21 of 22 parts of the side and is centred, so at side 22 it starts at
        // 0.5.
        EXPECT_DOUBLE_EQ(icon.width, 21.0 * row.side / 22);
        EXPECT_DOUBLE_EQ(icon.x + icon.width / 2, row.side / 2.0);
    }
}
