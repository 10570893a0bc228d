#pragma once

#include <gtkmm/drawingarea.h>

// The page-load progress: a thin blue line whose width shows how far the load has come.
class KVProgressBarView : public Gtk::DrawingArea {
public:
    KVProgressBarView();

    void setMinValue(double value) { m_minimum = value; }
    void setMaxValue(double value) { m_maximum = value; }
    void setDoubleValue(double value);
    double doubleValue() const { return m_value; }
    // The width the line covers for the current value, in pixels of the given width.
    int filledWidth(int width) const;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override;

private:
    double m_minimum = 0;
    double m_maximum = 1;
    double m_value = 0;
};
