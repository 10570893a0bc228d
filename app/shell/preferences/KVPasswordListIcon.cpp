/*
 * Paints a round badge with one character centred on it. The stored string drives both the fill
 * colour and the glyph, so setNameFirstChar asks for a redraw after changing it. on_draw works
 * from the allocated size, so a larger allocation gives a larger circle.
 */
#include "shell/preferences/KVPasswordListIcon.h"

#include <glib.h>
#include <pangomm/layout.h>

KVPasswordListIcon::KVPasswordListIcon(int diameter)
    : m_diameter(diameter)
{
    set_size_request(diameter, diameter);
    set_valign(Gtk::ALIGN_CENTER);
    set_halign(Gtk::ALIGN_CENTER);
}

void KVPasswordListIcon::setNameFirstChar(const std::string& character)
{
    m_nameFirstChar = character;
    queue_draw();
}

bool KVPasswordListIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr)
{
    // A calm palette, picked by the character so one site keeps its colour across launches.
    static constexpr double palette[][3] = {
        { 0.21, 0.52, 0.89 }, { 0.15, 0.64, 0.41 }, { 0.90, 0.38, 0.00 }, { 0.57, 0.25, 0.67 },
        { 0.75, 0.11, 0.16 }, { 0.39, 0.27, 0.17 }, { 0.00, 0.55, 0.60 }, { 0.37, 0.39, 0.42 },
    };
    // The hash depends only on the string's bytes, and the remainder keeps the index within the
    // eight colours.
    const auto& colour = palette[g_str_hash(m_nameFirstChar.c_str()) % G_N_ELEMENTS(palette)];
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    const double radius = std::min(width, height) / 2.0;
    cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * G_PI);
    cr->set_source_rgb(colour[0], colour[1], colour[2]);
    cr->fill();

    gchar* upper = g_utf8_strup(m_nameFirstChar.c_str(), -1);
    auto layout = create_pango_layout(upper ? upper : "");
    g_free(upper);
    Pango::FontDescription font("Sans Bold");
    // Pango counts in units of 1/PANGO_SCALE; a 36 pixel square gives radius 18 and text 19.8
    // pixels high.
    font.set_absolute_size(radius * 1.1 * PANGO_SCALE);
    layout->set_font_description(font);
    int textWidth = 0;
    int textHeight = 0;
    layout->get_pixel_size(textWidth, textHeight);
    cr->set_source_rgb(1, 1, 1);
    cr->move_to((width - textWidth) / 2.0, (height - textHeight) / 2.0);
    layout->show_in_cairo_context(cr);
    return true;
}
