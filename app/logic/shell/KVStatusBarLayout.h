#pragma once

#include <optional>
#include <utility>

// The sizes and places of the tray mode: the pop-over and its resizing grip, the window a switch
// back to regular mode shows, and the tray icon's badge. Points and pixels alike, top-left origin.
class KVStatusBarLayout {
public:
    struct Size {
        double width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };

    static constexpr double gripSide = 16;
    // A window this small or smaller in either direction is not worth coming back to at its size.
    static constexpr double smallWindowSide = 400;
    static constexpr Size regularWindowSize { 1024, 768 };

    // Where the grip sits in a pop-over of `content` size: 20 from the right edge, 6 from the top.
    static Rect gripFrame(Size content);
    // The pop-over's next content size after the grip moved by (dx, dy). The pop-over grows on both
    // sides of its anchor, so the width follows twice the pointer; it stays 20 narrower than the
    // screen's visible width.
    static Size draggedSize(Size content, double dx, double dy, double visibleWidth);
    // What the behaviour store keeps of a size: whole points, nothing below 0.
    static std::pair<unsigned, unsigned> storedSize(Size content);
    // The size the browser window comes back at when the tray mode ends.
    static Size switchBackSize(Size windowFrame);

    // The pop-over's top-left corner for a click on the tray icon at `click` (none when the tray
    // did not say where): under the click, centred on it, above it where the panel sits at the
    // bottom, always inside `workArea`. Without a click it takes the work area's top right corner,
    // where trays mostly are.
    static Point popOverOrigin(std::optional<Point> click, Size popOver, Rect workArea);

    enum class GripStyle {
        greyFilledBlueStroke,
        whiteFilledGreenStroke,
    };
    // The grip is drawn to stand out on the site's window colour; no colour counts as light.
    static GripStyle gripStyle(std::optional<bool> windowColorIsLight);

    // The tray icon drawn `side` pixels square, scaled from the 22-point menu-bar item: the icon
    // at 21, the badge's red dot 15 across in the top right corner with its text at 8.
    static Rect iconRect(int side);
    static Rect badgeDotRect(int side);
    static double badgeFontSize(int side);
};
