/*
 * Tracks the square through a mouse gesture: mouseDown() chooses the kind of drag and records its
 * anchor or offset, mouseDragged() recomputes the rectangle from that, and mouseUp() ends a move.
 * m_isMoving carries the choice between calls, and only mouseUp() clears it here, so each press
 * needs its release before the next one.
 */
#include "logic/shell/KVDockMonitorSelection.h"

#include <algorithm>
#include <cmath>
#include <iterator>

KVDockMonitorSelection::Rect KVDockMonitorSelection::handleRect(Corner corner, const Rect& selection)
{
    bool right = corner == Corner::topRight || corner == Corner::bottomRight;
    bool bottom = corner == Corner::bottomLeft || corner == Corner::bottomRight;
    double x = right ? selection.maxX() : selection.x;
    double y = bottom ? selection.maxY() : selection.y;
    return { x - handleSide / 2, y - handleSide / 2, handleSide, handleSide };
}

KVDockMonitorSelection::Drag KVDockMonitorSelection::mouseDown(Point p)
{
    const Rect& s = m_selectionRect;
    // Pressing a handle draws again from the corner across from it, so that corner stays put.
    const Point opposite[] = { { s.maxX(), s.maxY() }, { s.x, s.maxY() }, { s.maxX(), s.y }, { s.x, s.y } };
    // Handles go before the inside test because each is centred on a corner and overlaps the
    // square. The shared index needs `corners` in the order top left, top right, bottom left,
    // bottom right.
    for (size_t index = 0; index < std::size(corners); ++index) {
        if (handleRect(corners[index], s).contains(p)) {
            m_startPoint = opposite[index];
            return Drag::resizingFromHandle;
        }
    }
    if (s.contains(p)) {
        // Keeping the offset stops the square jumping to the pointer: x 100 pressed at 130 stores
        // -30, and dragging to 150 gives 120.
        m_moveDx = s.x - p.x;
        m_moveDy = s.y - p.y;
        m_isMoving = true;
        return Drag::moving;
    }
    m_startPoint = p;
    return Drag::drawing;
}

const KVDockMonitorSelection::Rect& KVDockMonitorSelection::mouseDragged(Point p)
{
    if (m_isMoving) {
        m_selectionRect = { p.x + m_moveDx, p.y + m_moveDy, m_selectionRect.width, m_selectionRect.height };
        return m_selectionRect;
    }
    double dx = p.x - m_startPoint.x;
    double dy = p.y - m_startPoint.y;
    // The shorter distance sets the side, which keeps the shape square: from (100, 100) to (60,
    // 130) the side is 30 and the origin (70, 100).
    double side = std::min(std::abs(dx), std::abs(dy));
    double x = std::min(m_startPoint.x, dx >= 0 ? m_startPoint.x + side : m_startPoint.x - side);
    double y = std::min(m_startPoint.y, dy >= 0 ? m_startPoint.y + side : m_startPoint.y - side);
    m_selectionRect = { x, y, side, side };
    return m_selectionRect;
}

KVDockMonitorSelection::Release KVDockMonitorSelection::mouseUp(int clickCount)
{
    m_isMoving = false;
    return clickCount == 1 ? Release::editingEnded : Release::selectionEnded;
}
