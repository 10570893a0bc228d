/*
 * Draws a round grip and turns drags on it into size changes for the content it belongs to. It
 * keeps no size of its own: one callback supplies the current size and the other applies the new
 * one. Each pointer move becomes a small step from the last position, after which the grip moves
 * to its new place.
 */
#include "shell/KVResizingView.h"

#include "logic/stores/KVColor.h"
#include "logic/stores/KVSettingsManager.h"

#include <cmath>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>

KVResizingView::KVResizingView(std::function<KVStatusBarLayout::Size()> contentSize, std::function<void(KVStatusBarLayout::Size)> resize)
    : m_contentSize(std::move(contentSize))
    , m_resize(std::move(resize))
{
    set_size_request(KVStatusBarLayout::gripSide, KVStatusBarLayout::gripSide);
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_START);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
    set_tooltip_text("Drag to resize");
}

// Places the grip through its margins, which works because it is aligned to the start of its
// parent. The constructor does not call this, so until the first call the grip sits in the top
// left corner.
void KVResizingView::positionMyself()
{
    auto frame = KVStatusBarLayout::gripFrame(m_contentSize());
    set_margin_start(std::max(0, static_cast<int>(std::lround(frame.x))));
    set_margin_top(static_cast<int>(std::lround(frame.y)));
}

double KVResizingView::screenResolution()
{
    auto display = Gdk::Display::get_default();
    if (!display || display->get_n_monitors() == 0)
        return 0;
    Gdk::Rectangle workArea;
    display->get_monitor(display->get_n_monitors() - 1)->get_workarea(workArea);
    return workArea.get_width();
}

// The resize comes first, because positionMyself() asks for the content size again.
void KVResizingView::mouseDragged(double dx, double dy)
{
    m_resize(KVStatusBarLayout::draggedSize(m_contentSize(), dx, dy, screenResolution()));
    positionMyself();
}

bool KVResizingView::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    const auto& color = KVSettingsManager::sharedManager().windowColor();
    auto style = KVStatusBarLayout::gripStyle(color ? std::optional<bool>(color->colorIsLight()) : std::nullopt);
    double side = std::min(get_allocated_width(), get_allocated_height());
    double inset = 2;
    context->save();
    context->translate(side / 2, side / 2);
    // Scales a unit circle to the grip: a side of 20 gives a radius of 8. The scale is undone
    // before stroking, or the line width would grow with it.
    context->scale((side - 2 * inset) / 2, (side - 2 * inset) / 2);
    context->arc(0, 0, 1, 0, 2 * M_PI);
    context->restore();
    if (style == KVStatusBarLayout::GripStyle::greyFilledBlueStroke)
        context->set_source_rgb(0.83, 0.83, 0.83);
    else
        context->set_source_rgb(1, 1, 1);
    context->fill_preserve();
    if (style == KVStatusBarLayout::GripStyle::greyFilledBlueStroke)
        context->set_source_rgb(0, 0, 1);
    else
        context->set_source_rgb(0, 0.8, 0);
    context->set_line_width(3);
    context->stroke();
    return true;
}

bool KVResizingView::on_button_press_event(GdkEventButton* event)
{
    // Root coordinates are used because the grip itself moves during the drag, which would shift
    // positions measured from the widget.
    m_lastPointer = KVStatusBarLayout::Point { event->x_root, event->y_root };
    return true;
}

bool KVResizingView::on_button_release_event(GdkEventButton*)
{
    m_lastPointer.reset();
    return true;
}

bool KVResizingView::on_motion_notify_event(GdkEventMotion* event)
{
    if (!m_lastPointer)
        return false;
    double dx = event->x_root - m_lastPointer->x, dy = event->y_root - m_lastPointer->y;
    // Moving on to the latest position makes each step count once: 100, 104, 109 gives 4 and then
    // 5.
    m_lastPointer = KVStatusBarLayout::Point { event->x_root, event->y_root };
    mouseDragged(dx, dy);
    return true;
}
