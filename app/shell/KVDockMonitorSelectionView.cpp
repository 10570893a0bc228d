#include "shell/KVDockMonitorSelectionView.h"

#include <cmath>
#include <gdkmm/frameclock.h>
#include <gtkmm/container.h>

namespace {

using Rect = KVDockMonitorSelection::Rect;

// Lines of width 1 sit on pixel centres, so they are one pixel wide and black, not two grey ones.
void crispRectangle(const Cairo::RefPtr<Cairo::Context>& context, const Rect& rect)
{
    context->rectangle(std::floor(rect.x) + 0.5, std::floor(rect.y) + 0.5, std::round(rect.width), std::round(rect.height));
}

} // namespace

KVDockMonitorSelectionView::KVDockMonitorSelectionView(KVDockMonitorSelectionViewDelegate& delegate)
    : m_delegate(delegate)
{
    configureShape();
}

KVDockMonitorSelectionView::KVDockMonitorSelectionView(KVDockMonitorSelectionViewDelegate& delegate, const Rect& selection)
    : m_delegate(delegate)
    , m_selection(selection)
{
    configureShape();
    // The square being edited shows at once, handles and all.
    m_showsShape = true;
    m_showsHandles = true;
}

KVDockMonitorSelectionView::~KVDockMonitorSelectionView()
{
    stopAnimating();
}

void KVDockMonitorSelectionView::configureShape()
{
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::POINTER_MOTION_MASK);
    set_name("kv-dock-monitor-selection");
    // Fills whatever it lies over, in both directions, as the window grows and shrinks.
    set_halign(Gtk::ALIGN_FILL);
    set_valign(Gtk::ALIGN_FILL);
    set_hexpand(true);
    set_vexpand(true);
}

void KVDockMonitorSelectionView::on_map()
{
    Gtk::DrawingArea::on_map();
    if (m_tickCallback)
        return;
    m_animationStart = 0;
    m_tickCallback = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        gint64 now = clock->get_frame_time();
        if (!m_animationStart)
            m_animationStart = now;
        double seconds = (now - m_animationStart) / 1e6;
        m_linePhase = std::fmod(seconds, dashPeriodSeconds) / dashPeriodSeconds * (dashOn + dashOff);
        if (m_showsShape)
            queue_draw();
        return true;
    });
}

void KVDockMonitorSelectionView::on_unmap()
{
    // Off screen the outline needs no frames: the animation would keep the frame clock busy.
    stopAnimating();
    Gtk::DrawingArea::on_unmap();
}

void KVDockMonitorSelectionView::stopAnimating()
{
    if (m_tickCallback)
        remove_tick_callback(m_tickCallback);
    m_tickCallback = 0;
}

bool KVDockMonitorSelectionView::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    context->set_source_rgba(1, 1, 1, 0.2);
    context->paint();
    const Rect& selection = m_selection.selectionRect();
    if (m_showsShape && selection.width > 0) {
        context->set_line_width(1);
        crispRectangle(context, selection);
        context->set_source_rgba(0, 0, 0, 0.1);
        context->fill_preserve();
        context->set_source_rgb(0, 0, 0);
        context->set_dash(std::vector<double> { dashOn, dashOff }, m_linePhase);
        context->stroke();
        context->unset_dash();
    }
    if (m_showsHandles && m_showsShape) {
        context->set_line_width(1);
        for (auto corner : KVDockMonitorSelection::corners) {
            crispRectangle(context, KVDockMonitorSelection::handleRect(corner, selection));
            context->set_source_rgb(1, 1, 1);
            context->fill_preserve();
            context->set_source_rgb(0, 0, 0);
            context->stroke();
        }
    }
    return true;
}

bool KVDockMonitorSelectionView::on_button_press_event(GdkEventButton* event)
{
    if (event->button != GDK_BUTTON_PRIMARY)
        return true;
    // The toolkit reports a double click as a second press followed by this one.
    if (event->type == GDK_2BUTTON_PRESS) {
        m_doubleClick = true;
        return true;
    }
    if (event->type != GDK_BUTTON_PRESS)
        return true;
    m_pressed = true;
    m_dragged = false;
    m_doubleClick = false;
    m_showsHandles = false;
    m_selection.mouseDown({ event->x, event->y });
    queue_draw();
    return true;
}

bool KVDockMonitorSelectionView::on_motion_notify_event(GdkEventMotion* event)
{
    if (!m_pressed || !(event->state & GDK_BUTTON1_MASK))
        return true;
    m_dragged = true;
    m_showsShape = true;
    const Rect& selection = m_selection.mouseDragged({ event->x, event->y });
    queue_draw();
    m_delegate.selectionDidChanged(selection);
    return true;
}

bool KVDockMonitorSelectionView::on_button_release_event(GdkEventButton* event)
{
    if (event->button != GDK_BUTTON_PRIMARY || !m_pressed)
        return true;
    m_pressed = false;
    m_showsHandles = true;
    queue_draw();
    // A release after the pointer moved ends a drag, which counts no click.
    int clickCount = m_dragged ? 0 : m_doubleClick ? 2 : 1;
    if (m_selection.mouseUp(clickCount) == KVDockMonitorSelection::Release::selectionEnded) {
        m_delegate.selectionDidEnded();
        return true;
    }
    m_showsShape = false;
    // The owner keeps this view; it only leaves the window.
    if (auto* parent = get_parent())
        parent->remove(*this);
    m_delegate.selectionEditingDidEnded();
    return true;
}
