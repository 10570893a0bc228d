#pragma once

#include "logic/shell/KVDockMonitorSelection.h"
#include "shell/KVDockMonitorSelectionViewDelegate.h"

#include <gtkmm/drawingarea.h>

// The dock monitor's overlay: a light veil over the whole window on which the user draws the
// square to watch, with an animated dashed outline and a handle at each corner. It takes every
// press over the window while it is shown, so the page underneath is not clicked by mistake.
class KVDockMonitorSelectionView : public Gtk::DrawingArea {
public:
    // How long the outline's dashes take to walk one dash and gap (10 + 5 points).
    static constexpr double dashPeriodSeconds = 0.75;
    static constexpr double dashOn = 10, dashOff = 5;

    // With no square yet; the first drag draws it.
    explicit KVDockMonitorSelectionView(KVDockMonitorSelectionViewDelegate& delegate);
    // Shows `selection` with its handles, to be moved or resized.
    KVDockMonitorSelectionView(KVDockMonitorSelectionViewDelegate& delegate, const KVDockMonitorSelection::Rect& selection);
    ~KVDockMonitorSelectionView() override;

    const KVDockMonitorSelection::Rect& selectionRect() const { return m_selection.selectionRect(); }
    bool showsSelection() const { return m_showsShape; }
    bool showsHandles() const { return m_showsHandles; }
    // The outline's dash phase now, 0 up to 15; it only moves while the overlay is on screen.
    double linePhase() const { return m_linePhase; }
    bool isAnimating() const { return m_tickCallback != 0; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    void on_map() override;
    void on_unmap() override;

private:
    void configureShape();
    void stopAnimating();

    KVDockMonitorSelectionViewDelegate& m_delegate;
    KVDockMonitorSelection m_selection;
    bool m_showsShape = false;
    bool m_showsHandles = false;
    bool m_pressed = false;
    bool m_dragged = false;
    bool m_doubleClick = false;
    double m_linePhase = 0;
    guint m_tickCallback = 0;
    gint64 m_animationStart = 0;
};
