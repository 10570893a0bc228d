#include "logic/shell/KVStatusBarLayout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double itemSide = 22;
constexpr double iconSide = 21;
constexpr double dotSide = 15;
// The dot is 5 above the item's bottom edge in the menu bar's bottom-up coordinates; counted from
// the top that puts it 2 down.
constexpr double dotTop = itemSide - 5 - dotSide;
constexpr double fontSize = 8;
constexpr double gripInsetFromRight = 20;
constexpr double gripTop = 6;
constexpr double narrowerThanScreen = 20;

unsigned wholePoints(double value)
{
    return value <= 0 ? 0u : static_cast<unsigned>(std::trunc(value));
}

KVStatusBarLayout::Rect scaled(KVStatusBarLayout::Rect rect, int side)
{
    double scale = side / itemSide;
    return { rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale };
}

} // namespace

KVStatusBarLayout::Rect KVStatusBarLayout::gripFrame(Size content)
{
    return { content.width - gripInsetFromRight, gripTop, gripSide, gripSide };
}

KVStatusBarLayout::Size KVStatusBarLayout::draggedSize(Size content, double dx, double dy, double visibleWidth)
{
    double width = content.width + 2 * dx;
    if (visibleWidth - width <= narrowerThanScreen)
        width = visibleWidth - narrowerThanScreen;
    return { width, content.height + dy };
}

std::pair<unsigned, unsigned> KVStatusBarLayout::storedSize(Size content)
{
    return { wholePoints(content.width), wholePoints(content.height) };
}

KVStatusBarLayout::Size KVStatusBarLayout::switchBackSize(Size windowFrame)
{
    if (windowFrame.width > smallWindowSide && windowFrame.height > smallWindowSide)
        return windowFrame;
    return regularWindowSize;
}

KVStatusBarLayout::Point KVStatusBarLayout::popOverOrigin(std::optional<Point> click, Size popOver, Rect workArea)
{
    double right = workArea.x + workArea.width - popOver.width;
    double bottom = workArea.y + workArea.height - popOver.height;
    if (!click)
        return { std::max(workArea.x, right), workArea.y };
    double x = std::clamp(click->x - popOver.width / 2, workArea.x, std::max(workArea.x, right));
    // A panel in the lower half of the screen opens the pop-over upwards.
    bool upwards = click->y > workArea.y + workArea.height / 2;
    double y = upwards ? click->y - popOver.height : click->y;
    return { x, std::clamp(y, workArea.y, std::max(workArea.y, bottom)) };
}

KVStatusBarLayout::GripStyle KVStatusBarLayout::gripStyle(std::optional<bool> windowColorIsLight)
{
    return windowColorIsLight.value_or(true) ? GripStyle::greyFilledBlueStroke : GripStyle::whiteFilledGreenStroke;
}

KVStatusBarLayout::Rect KVStatusBarLayout::iconRect(int side)
{
    double inset = (itemSide - iconSide) / 2;
    return scaled({ inset, inset, iconSide, iconSide }, side);
}

KVStatusBarLayout::Rect KVStatusBarLayout::badgeDotRect(int side)
{
    // The menu-bar item is wider than its icon; a square tray icon has no room beside it, so the
    // dot keeps its size and height and moves in until it touches the right edge.
    return scaled({ itemSide - dotSide, dotTop, dotSide, dotSide }, side);
}

double KVStatusBarLayout::badgeFontSize(int side)
{
    return fontSize * side / itemSide;
}
