#include "shell/KVDockTile.h"

#include <cairomm/context.h>
#include <algorithm>
#include <cmath>
#include <gdkmm/general.h>
#include <gtkmm/window.h>
#include <pangomm/layout.h>

namespace {

constexpr int badgeHeight = 48;
constexpr int badgeMargin = 2;
constexpr int badgeFontSize = 24;

Glib::RefPtr<Pango::Layout> badgeLayout(const Cairo::RefPtr<Cairo::Context>& context, const std::string& label)
{
    auto layout = Pango::Layout::create(context);
    Pango::FontDescription font("Sans Bold");
    font.set_absolute_size(badgeFontSize * PANGO_SCALE);
    layout->set_font_description(font);
    layout->set_text(label);
    return layout;
}

int textWidth(const std::string& label)
{
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
    auto context = Cairo::Context::create(surface);
    Pango::Rectangle ink, logical;
    badgeLayout(context, label)->get_pixel_extents(ink, logical);
    return logical.get_width();
}

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& context, double x, double y, double width, double height, double radius)
{
    radius = std::min({ radius, width / 2, height / 2 });
    context->begin_new_sub_path();
    context->arc(x + width - radius, y + radius, radius, -M_PI / 2, 0);
    context->arc(x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    context->arc(x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    context->arc(x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    context->close_path();
}

bool showsBadge(const std::string& label) { return !label.empty() && label != "0"; }

}

KVDockTile& KVDockTile::shared()
{
    static KVDockTile tile;
    return tile;
}

void KVDockTile::setStandardImage(const Glib::RefPtr<Gdk::Pixbuf>& image)
{
    m_standardImage = image;
    changed();
}

void KVDockTile::setCustomImage(const Glib::RefPtr<Gdk::Pixbuf>& image)
{
    m_customImage = image;
    changed();
}

void KVDockTile::setBadgeLabel(const std::string& label)
{
    auto shown = showsBadge(label) ? label : std::string();
    if (shown == m_badgeLabel)
        return;
    m_badgeLabel = shown;
    changed();
}

int KVDockTile::badgeWidth(const std::string& label)
{
    return std::max(badgeHeight, textWidth(label) + 12);
}

Glib::RefPtr<Gdk::Pixbuf> KVDockTile::composedIcon() const
{
    auto base = image();
    // Without a badge the picture is shown as it was given, at whatever size suits the desktop.
    if (!base || !showsBadge(m_badgeLabel))
        return base;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, side, side);
    auto context = Cairo::Context::create(surface);
    Gdk::Cairo::set_source_pixbuf(context, base->scale_simple(side, side, Gdk::INTERP_BILINEAR), 0, 0);
    context->paint();

    // Right and top edges two pixels inside the icon's; a pill that grows to the left with
    // the text, over a soft black shadow so it stands out on a red icon too.
    int width = std::min(side - 2 * badgeMargin, badgeWidth(m_badgeLabel));
    double x = side - badgeMargin - width;
    double y = badgeMargin;
    for (int spread = 2; spread > 0; --spread) {
        roundedRectangle(context, x - spread, y - spread, width + 2 * spread, badgeHeight + 2 * spread, badgeHeight / 2.0 + spread);
        context->set_source_rgba(0, 0, 0, 0.8 / 4);
        context->fill();
    }
    roundedRectangle(context, x, y, width, badgeHeight, badgeHeight / 2.0);
    context->set_source_rgb(1, 0, 0);
    context->fill();

    auto layout = badgeLayout(context, m_badgeLabel);
    Pango::Rectangle ink, logical;
    layout->get_pixel_extents(ink, logical);
    context->set_source_rgb(1, 1, 1);
    context->move_to(x + (width - logical.get_width()) / 2.0, y + (badgeHeight - logical.get_height()) / 2.0);
    layout->show_in_cairo_context(context);
    surface->flush();
    return Gdk::Pixbuf::create(surface, 0, 0, side, side);
}

void KVDockTile::changed()
{
    // Windows that have no icon of their own follow the default one, the ones open now included.
    if (auto icon = composedIcon()) {
        Gtk::Window::set_default_icon(icon);
        followTile(icon);
    }
    m_changed.emit();
}

void KVDockTile::followTile(const Glib::RefPtr<Gdk::Pixbuf>& icon)
{
    // The toolkit hands a new default only to windows that took the default when they were
    // realized: a browser window pins a copy of the icon of its moment as its own (so that hiding
    // the title icon can take it away again), and would keep showing the old picture and badge.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_window_type() == Gtk::WINDOW_TOPLEVEL && window->get_icon())
            window->set_icon(icon);
}
