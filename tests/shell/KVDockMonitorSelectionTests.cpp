/*
 * Checks the squares and the press, drag and release answers of KVDockMonitorSelection with plain
 * coordinates. A press picks the kind of drag, each drag step returns the resulting square, and
 * the release tells whether the editing or only the selection ends. Tables of rows run the same
 * steps on a new selection each time, so no row depends on the one before. In these coordinates y
 * grows downwards, and the side of a square is the shorter of the two distances from its fixed
 * point.
 */
#include "logic/shell/KVDockMonitorSelection.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using Selection = KVDockMonitorSelection;
using Rect = Selection::Rect;
using Point = Selection::Point;

// Stands at global scope, outside the unnamed namespace, so that argument-dependent lookup finds
// it from inside GoogleTest; otherwise a failed comparison would print a Rect as raw bytes.
static std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

// Presses at the first point, drags through the rest and releases as a drag does.
Rect drag(Selection& selection, const std::vector<Point>& path)
{
    // The path must hold at least one point, since front() of an empty vector is undefined.
    selection.mouseDown(path.front());
    for (size_t index = 1; index < path.size(); ++index)
        selection.mouseDragged(path[index]);
    // A click count of 0 marks a release that was no click; the last test pins what it returns.
    selection.mouseUp(0);
    return selection.selectionRect();
}

} // namespace

TEST(KVDockMonitorSelection, DrawingMakesASquareFromTheStartPointTowardsThePointer)
{
    struct Row {
        const char* name;
        Point from, to;
        Rect expected;
    };
    // For the third row the distances are 60 left and 30 up, so the side is 30 and the origin 100
    // - 30 = 70 on both axes.
    const Row rows[] = {
        { "right and down, the shorter side wins", { 100, 100 }, { 160, 130 }, { 100, 100, 30, 30 } },
        { "right and down, taller than wide", { 100, 100 }, { 120, 190 }, { 100, 100, 20, 20 } },
        { "left and up: the start point is the bottom right corner", { 100, 100 }, { 40, 70 }, { 70, 70, 30, 30 } },
        { "left and down", { 100, 100 }, { 60, 150 }, { 60, 100, 40, 40 } },
        { "right and up", { 100, 100 }, { 150, 90 }, { 100, 90, 10, 10 } },
        { "a straight line gives nothing", { 100, 100 }, { 200, 100 }, { 100, 100, 0, 0 } },
        { "no movement gives nothing", { 100, 100 }, { 100, 100 }, { 100, 100, 0, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Selection selection;
        EXPECT_EQ(selection.mouseDown(row.from), Selection::Drag::drawing);
        EXPECT_EQ(selection.mouseDragged(row.to), row.expected);
    }
}

TEST(KVDockMonitorSelection, EveryStepOfADragStartsFromThePressNotFromTheLastStep)
{
    Selection selection;
    // Only the last point counts: 60 right and 30 down of the press gives side 30. Measured from
    // the previous step at 90,80, the side would be 50.
    EXPECT_EQ(drag(selection, { { 100, 100 }, { 300, 300 }, { 90, 80 }, { 160, 130 } }), (Rect { 100, 100, 30, 30 }));
}

TEST(KVDockMonitorSelection, HandlesAreTenPointSquaresCentredOnTheCorners)
{
    const Rect square { 100, 100, 30, 30 };
    struct Row {
        Selection::Corner corner;
        Rect expected;
    };
    const Row rows[] = {
        { Selection::Corner::topLeft, { 95, 95, 10, 10 } },
        { Selection::Corner::topRight, { 125, 95, 10, 10 } },
        { Selection::Corner::bottomLeft, { 95, 125, 10, 10 } },
        { Selection::Corner::bottomRight, { 125, 125, 10, 10 } },
    };
    for (const Row& row : rows) {
        // A scoped enum has no stream operator, so the trace prints its number.
        SCOPED_TRACE(static_cast<int>(row.corner));
        // The right edge lies at 100 + 30 = 130, so a handle centred there starts at 125.
        EXPECT_EQ(Selection::handleRect(row.corner, square), row.expected);
    }
}

TEST(KVDockMonitorSelection, DraggingAHandleKeepsTheOppositeCornerFixed)
{
    const Rect square { 100, 100, 30, 30 };
    struct Row {
        const char* name;
        Point press, to;
        Rect expected;
    };
    // The new side is measured from the fixed corner to the pointer itself, not corrected for
    // where the handle was gripped: in the first row 170 - 100 = 70 and 160 - 100 = 60 give 60,
    // though the press was 3 points off the corner.
    const Row rows[] = {
        // The handle's own square reaches 5 points outside the selection.
        { "bottom right outwards: the top left stays", { 133, 133 }, { 170, 160 }, { 100, 100, 60, 60 } },
        { "bottom right inwards", { 127, 128 }, { 120, 125 }, { 100, 100, 20, 20 } },
        { "top left outwards: the bottom right stays at 130,130", { 97, 96 }, { 50, 80 }, { 80, 80, 50, 50 } },
        { "top right: the bottom left stays at 100,130", { 131, 98 }, { 150, 90 }, { 100, 90, 40, 40 } },
        { "bottom left: the top right stays at 130,100", { 96, 131 }, { 80, 170 }, { 80, 100, 50, 50 } },
        { "a handle dragged past its opposite corner flips the square", { 130, 130 }, { 60, 70 }, { 70, 70, 30, 30 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Selection selection(square);
        // The press at 127,128 lies inside both the square and its handle, so this also pins that
        // a handle wins over moving.
        EXPECT_EQ(selection.mouseDown(row.press), Selection::Drag::resizingFromHandle);
        EXPECT_FALSE(selection.isMoving());
        EXPECT_EQ(selection.mouseDragged(row.to), row.expected);
    }
}

TEST(KVDockMonitorSelection, PressingInsideMovesTheSquareWithoutChangingItsSize)
{
    Selection selection({ 100, 100, 30, 30 });
    EXPECT_EQ(selection.mouseDown({ 110, 120 }), Selection::Drag::moving);
    EXPECT_TRUE(selection.isMoving());
    // The square keeps its place under the pointer: 10 right of and 20 below its origin.
    EXPECT_EQ(selection.mouseDragged({ 300, 50 }), (Rect { 290, 30, 30, 30 }));
    // The square isn't held to positive coordinates: 5 - 10 and 15 - 20 both give -5.
    EXPECT_EQ(selection.mouseDragged({ 5, 15 }), (Rect { -5, -5, 30, 30 }));
    selection.mouseUp(0);
    EXPECT_FALSE(selection.isMoving());
    // The next press outside draws anew.
    EXPECT_EQ(selection.mouseDown({ 400, 400 }), Selection::Drag::drawing);
    EXPECT_EQ(selection.mouseDragged({ 410, 420 }), (Rect { 400, 400, 10, 10 }));
}

TEST(KVDockMonitorSelection, OnlyAPlainClickEndsTheEditingAndEveryOtherReleaseEndsTheSelection)
{
    struct Row {
        int clickCount;
        Selection::Release expected;
    };
    const Row rows[] = {
        { 1, Selection::Release::editingEnded },
        { 0, Selection::Release::selectionEnded },
        { 2, Selection::Release::selectionEnded },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clickCount);
        Selection selection({ 100, 100, 30, 30 });
        // 110,110 is inside the square but clear of the top left handle, which ends at 105, so
        // this press starts a move.
        selection.mouseDown({ 110, 110 });
        EXPECT_EQ(selection.mouseUp(row.clickCount), row.expected);
        EXPECT_EQ(selection.selectionRect(), (Rect { 100, 100, 30, 30 })) << "a release alone changes nothing";
    }
}
