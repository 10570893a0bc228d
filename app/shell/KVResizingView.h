#pragma once

#include "logic/shell/KVStatusBarLayout.h"

#include <functional>
#include <gtkmm/drawingarea.h>
#include <optional>

// The round grip in the top right corner of the tray pop-over. Dragging it asks for a new size
// of the pop-over's content; the pop-over applies it and places the grip again.
class KVResizingView : public Gtk::DrawingArea {
public:
    // `contentSize` tells the pop-over's current size; `resize` gets the size the drag asks for.
    KVResizingView(std::function<KVStatusBarLayout::Size()> contentSize, std::function<void(KVStatusBarLayout::Size)> resize);

    // Back to its corner of a pop-over of the current size.
    void positionMyself();
    // The screen's visible width, which the pop-over must stay narrower than.
    static double screenResolution();
    // What one step of a drag by (dx, dy) does; pointer events come here too.
    void mouseDragged(double dx, double dy);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;

private:
    std::function<KVStatusBarLayout::Size()> m_contentSize;
    std::function<void(KVStatusBarLayout::Size)> m_resize;
    std::optional<KVStatusBarLayout::Point> m_lastPointer;
};
