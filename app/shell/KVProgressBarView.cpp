/*
 * Paints the load progress as a plain rectangle, so a new value only has to be stored and a redraw
 * queued.
 */
#include "shell/KVProgressBarView.h"

#include <algorithm>
#include <cmath>

KVProgressBarView::KVProgressBarView()
{
    set_size_request(-1, 1);
    set_no_show_all(true);
}

void KVProgressBarView::setDoubleValue(double value)
{
    m_value = value;
    queue_draw();
}

// With a range of 0 to 1, a value of 0.25 covers 50 of 200 pixels. Values outside the range are
// clamped, and an empty range gives 0.
int KVProgressBarView::filledWidth(int width) const
{
    double span = m_maximum - m_minimum;
    double fraction = span > 0 ? (m_value - m_minimum) / span : 0;
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * width));
}

bool KVProgressBarView::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    // The desktop's selection blue would follow the theme; the line keeps one recognisable colour.
    context->set_source_rgb(0.0, 0.478, 1.0);
    context->rectangle(0, 0, filledWidth(get_allocated_width()), get_allocated_height());
    context->fill();
    return true;
}
