/*
 * Turns a square drawn over the front window into the application's icon and keeps that picture
 * fresh. The overlay reports drags through the delegate methods: a changed rectangle asks for a
 * capture at once, and letting go starts a timer that goes on asking. Captures are asynchronous
 * and run one at a time; requests made meanwhile shrink to a single repeat. Stopping raises a
 * generation number, by which a late answer is recognised and dropped. The rectangle stays in the
 * tab area's coordinates and is shifted into the page's when a capture is asked for.
 */
#include "shell/KVDockMonitor.h"

#include "engine/browsing/KVPageRegionSnapshot.h"
#include "logic/shell/KVDockMonitorCapture.h"
#include "shell/KVDockTile.h"
#include "shell/KVMainWindowController.h"

#include <algorithm>
#include <cairomm/context.h>
#include <cmath>
#include <gdkmm/general.h>
#include <glibmm/main.h>

namespace {

// Where the origin of `space` (the tab area the square is drawn over) lies in the page view's
// coordinates. False when the two are no longer in one window.
bool spaceOriginInView(GtkWidget* space, WebKitWebView* view, double& x, double& y)
{
    int viewX = 0, viewY = 0;
    // Fails without touching x and y, so the caller must not use them after a false answer.
    if (!gtk_widget_translate_coordinates(space, GTK_WIDGET(view), 0, 0, &viewX, &viewY))
        return false;
    x = viewX;
    y = viewY;
    return true;
}

} // namespace

KVDockMonitor::KVDockMonitor(std::function<KVMainWindowController*()> topWindow)
    : m_topWindow(std::move(topWindow))
{
}

KVDockMonitor::~KVDockMonitor()
{
    // The timer's callback holds a plain `this`, so it has to be cut before the members go.
    // Pending captures and idle calls hold weak pointers instead.
    m_timer.disconnect();
    forgetSelectionView();
}

void KVDockMonitor::toggleDockMonitor()
{
    switch (KVDockMonitorCommand::toggle(m_state, m_selectionView != nullptr)) {
    case KVDockMonitorCommand::Action::stop:
        stopDockMonitor();
        setEditItemVisible(false);
        forgetSelectionView();
        setState(State::idle);
        return;
    case KVDockMonitorCommand::Action::cancel:
        // The icon may follow a square that was never let go of; it goes back too.
        stopDockMonitor();
        forgetSelectionView();
        setState(State::idle);
        return;
    case KVDockMonitorCommand::Action::start:
        // A window to draw over is needed, or nothing would ever end the selecting.
        if (!m_topWindow())
            return;
        placeSelectionView(std::make_unique<KVDockMonitorSelectionView>(*this));
        setState(State::selecting);
        return;
    }
}

void KVDockMonitor::editDockMonitor()
{
    if (!m_topWindow())
        return;
    // The timer is left alone, so a running monitor keeps updating while the square is edited. The
    // page is chosen anew, though: captures now come from the tab selected in the front window.
    setEditItemVisible(false);
    placeSelectionView(std::make_unique<KVDockMonitorSelectionView>(*this, m_dockMonitorRect));
}

void KVDockMonitor::placeSelectionView(std::unique_ptr<KVDockMonitorSelectionView> view)
{
    // Goes first, as the old overlay's signal connections share the members that are filled again
    // below.
    forgetSelectionView();
    // Not checked for null here: both callers have made sure that there is a front window.
    KVMainWindowController* top = m_topWindow();
    KVWebViewController* page = top->tabController().selectedWebViewController();
    // Cleared even when the selected tab has no page, or the monitor would go on watching the
    // previous one.
    m_dockMonitorView.reset();
    if (page && page->webview())
        m_dockMonitorView = std::make_unique<KVGWeakRef<WebKitWebView>>(page->webview()->webView());
    Gtk::Widget& space = top->tabController().view();
    m_selectionSpace = std::make_unique<KVGWeakRef<GtkWidget>>(space.gobj());
    m_selectionView = std::move(view);
    top->addOverlayAboveContent(*m_selectionView);
    fitSelectionView();
    m_selectionView->show();
    // The toolbar coming or going moves the tabs, and the overlay with them.
    m_spaceResized = space.signal_size_allocate().connect([this](Gtk::Allocation&) {
        // Changing margins asks for a new layout, which must not happen in the middle of an
        // allocation, so the fitting waits for the idle loop. The monitor may be gone by then.
        Glib::signal_idle().connect_once([alive = m_weakFactory.weak()] {
            if (KVDockMonitor* monitor = alive.get())
                monitor->fitSelectionView();
        });
    });
    // A window that hides (or closes, which hides it first) lets go of the overlay, which stays
    // ours: the menu still says what the monitor is doing.
    m_windowHidden = top->window().signal_hide().connect([this] {
        m_windowHidden.disconnect();
        if (auto* parent = m_selectionView ? m_selectionView->get_parent() : nullptr)
            parent->remove(*m_selectionView);
    });
}

void KVDockMonitor::fitSelectionView()
{
    auto space = m_selectionSpace ? m_selectionSpace->get() : KVGObjectRef<GtkWidget>();
    // An overlay that a click or a hidden window has taken off has no parent, and nothing to be
    // fitted to.
    Gtk::Widget* cover = m_selectionView ? m_selectionView->get_parent() : nullptr;
    if (!space || !cover)
        return;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(space.get(), GTK_WIDGET(cover->gobj()), 0, 0, &x, &y))
        return;
    // What is left of the cover beyond the tab area. With a cover 800 high and a tab area 700 high
    // starting at y 90, the top margin is 90 and the bottom one 10. Margins cannot be negative,
    // hence the clamping below.
    int right = cover->get_allocated_width() - x - gtk_widget_get_allocated_width(space.get());
    int bottom = cover->get_allocated_height() - y - gtk_widget_get_allocated_height(space.get());
    m_selectionView->set_margin_start(std::max(0, x));
    m_selectionView->set_margin_top(std::max(0, y));
    m_selectionView->set_margin_end(std::max(0, right));
    m_selectionView->set_margin_bottom(std::max(0, bottom));
}

void KVDockMonitor::forgetSelectionView()
{
    m_windowHidden.disconnect();
    m_spaceResized.disconnect();
    if (!m_selectionView)
        return;
    if (auto* parent = m_selectionView->get_parent())
        parent->remove(*m_selectionView);
    m_selectionView.reset();
}

void KVDockMonitor::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_menuChanged.emit();
}

void KVDockMonitor::setEditItemVisible(bool visible)
{
    if (visible == m_editItemVisible)
        return;
    m_editItemVisible = visible;
    m_menuChanged.emit();
}

void KVDockMonitor::selectionDidChanged(const Rect& selection)
{
    // Stored before the update, which reads it. This also runs during the first drag, so the icon
    // follows the square before the monitor counts as running.
    m_dockMonitorRect = selection;
    updateDockMonitor();
}

void KVDockMonitor::selectionDidEnded()
{
    // A square without width has nothing to capture, so the state stays as it is and no timer
    // starts.
    if (m_dockMonitorRect.width == 0)
        return;
    setState(State::running);
    startDockMonitor();
}

void KVDockMonitor::selectionEditingDidEnded()
{
    setEditItemVisible(true);
}

void KVDockMonitor::startDockMonitor()
{
    // Letting go after an edit comes here with a timer already running; without this there would
    // be two.
    m_timer.disconnect();
    m_timer = Glib::signal_timeout().connect([this] {
        updateDockMonitor();
        return true;
    }, KVDockMonitorCapture::intervalMilliseconds);
}

void KVDockMonitor::stopDockMonitor()
{
    m_timer.disconnect();
    // A capture asked for at generation 3 and answered after this step finds 4, so it cannot put
    // the picture back over the standard icon.
    ++m_generation;
    KVDockTile::shared().setCustomImage({});
}

void KVDockMonitor::updateDockMonitor()
{
    if (m_captureInFlight) {
        // Twenty moves during one capture leave one repeat, which reads the newest rectangle.
        m_captureAgain = true;
        return;
    }
    auto view = m_dockMonitorView ? m_dockMonitorView->get() : KVGObjectRef<WebKitWebView>();
    auto space = m_selectionSpace ? m_selectionSpace->get() : KVGObjectRef<GtkWidget>();
    double originX = 0, originY = 0;
    // Nothing is marked as in flight on this way out, so the next tick simply tries again.
    if (!view || !space || !spaceOriginInView(space.get(), view.get(), originX, originY))
        return;
    // If the page starts 36 below the top of the tab area, originY is -36 and a square at y 100 is
    // captured at y 64 of the page.
    Rect region { m_dockMonitorRect.x + originX, m_dockMonitorRect.y + originY, m_dockMonitorRect.width, m_dockMonitorRect.height };
    m_captureInFlight = true;
    m_captureAgain = false;
    KVPageRegionSnapshot::capture(view.get(), region, [alive = m_weakFactory.weak(), generation = m_generation](Glib::RefPtr<Gdk::Pixbuf> image) {
        if (KVDockMonitor* monitor = alive.get())
            monitor->captured(generation, image);
    });
}

void KVDockMonitor::captured(unsigned generation, const Glib::RefPtr<Gdk::Pixbuf>& image)
{
    // Cleared before the repeat below, which would otherwise only set m_captureAgain and return.
    m_captureInFlight = false;
    // A failed or empty capture leaves the icon as it was.
    if (generation == m_generation && image && image->get_width() > 0)
        KVDockTile::shared().setCustomImage(roundedImage(image));
    // The square moved while this one was taken: the icon follows it.
    if (m_captureAgain)
        updateDockMonitor();
}

Glib::RefPtr<Gdk::Pixbuf> KVDockMonitor::roundedImage(const Glib::RefPtr<Gdk::Pixbuf>& image)
{
    int width = image->get_width(), height = image->get_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    auto context = Cairo::Context::create(surface);
    // Never more than half the shorter side, so opposite arcs cannot overlap: a 20 by 100 image
    // gets at most 10. The four arcs then run clockwise from the top right corner, and the lines
    // between them are added by cairo.
    double radius = std::min({ KVDockMonitorCapture::cornerRadius, width / 2.0, height / 2.0 });
    context->begin_new_sub_path();
    context->arc(width - radius, radius, radius, -M_PI / 2, 0);
    context->arc(width - radius, height - radius, radius, 0, M_PI / 2);
    context->arc(radius, height - radius, radius, M_PI / 2, M_PI);
    context->arc(radius, radius, radius, M_PI, 3 * M_PI / 2);
    context->close_path();
    context->clip();
    Gdk::Cairo::set_source_pixbuf(context, image, 0, 0);
    context->paint();
    surface->flush();
    return Gdk::Pixbuf::create(surface, 0, 0, width, height);
}
