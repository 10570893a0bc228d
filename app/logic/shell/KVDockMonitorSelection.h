#pragma once

// The square the user draws over the page for the dock monitor, and how the pointer changes it:
// drawing from a fixed corner, dragging a corner handle, or moving the whole square. Coordinates
// are the overlay's, top-left origin, y growing downwards.
class KVDockMonitorSelection {
public:
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        double maxX() const { return x + width; }
        double maxY() const { return y + height; }
        // Half-open, as a point on the right or bottom edge belongs to the next rectangle.
        bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
        bool operator==(const Rect&) const = default;
    };
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
    // What a press starts.
    enum class Drag { drawing, resizingFromHandle, moving };
    // What a release ends: the drawing or moving of the square, or the editing (a plain click).
    enum class Release { selectionEnded, editingEnded };

    static constexpr double handleSide = 10;
    static constexpr Corner corners[] = { Corner::topLeft, Corner::topRight, Corner::bottomLeft, Corner::bottomRight };

    KVDockMonitorSelection() = default;
    explicit KVDockMonitorSelection(const Rect& selection)
        : m_selectionRect(selection)
    {
    }

    const Rect& selectionRect() const { return m_selectionRect; }
    bool isMoving() const { return m_isMoving; }

    // A 10 by 10 square centred on that corner of `selection`.
    static Rect handleRect(Corner corner, const Rect& selection);

    Drag mouseDown(Point p);
    // The selection after the pointer reached `p` with the button held.
    const Rect& mouseDragged(Point p);
    // `clickCount` 1 is a plain click; a drag's release counts 0, a double click 2.
    Release mouseUp(int clickCount);

private:
    Rect m_selectionRect;
    Point m_startPoint;
    bool m_isMoving = false;
    double m_moveDx = 0, m_moveDy = 0;
};
