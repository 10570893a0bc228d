/*
 * Produces the application icon as a string of PNG bytes, by one of two independent routes.
 * iconFromImage uses gdk-pixbuf to scale a picture and centre it on a transparent square canvas;
 * defaultIcon uses cairo to fill a rounded square with a colour derived from the name and puts the
 * name's initial on it. Both results measure side by side pixels, and failures of either library
 * come back as an error with its reason.
 */
#include "KVIconMaker.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVIcnsFile.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

constexpr int side = KVIcnsFile::iconSize;

// Colours that carry white text well, in the spirit of the desktop's own palettes.
constexpr std::array<KVIconMaker::Colour, 10> palette { {
    { 0.21, 0.52, 0.89 },
    { 0.15, 0.64, 0.41 },
    { 0.90, 0.38, 0.00 },
    { 0.75, 0.11, 0.16 },
    { 0.57, 0.25, 0.67 },
    { 0.39, 0.27, 0.18 },
    { 0.00, 0.55, 0.58 },
    { 0.76, 0.16, 0.47 },
    { 0.33, 0.40, 0.47 },
    { 0.65, 0.52, 0.00 },
} };

KVResult<std::string> pngFromPixbuf(GdkPixbuf* pixbuf)
{
    KVGChars buffer;
    gsize size = 0;
    KVGError failure;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, buffer.out(), &size, "png", failure.out(), nullptr))
        return KVError::because(std::string("cannot encode the icon: ") + (failure ? failure->message : "unknown error"));
    // PNG data contains zero bytes, so the string is built with the explicit size; without it the
    // text would stop at the first zero.
    return std::string(buffer.get(), size);
}

// A name's first character (a whole UTF-8 sequence), in upper case where the script has one.
std::string initialOf(const std::string& name)
{
    // GLib answers -1 for invalid UTF-8 and -2 for a sequence cut short. Those and a zero
    // character give an empty string, on which defaultIcon leaves the letter out.
    gunichar first = g_utf8_get_char_validated(name.c_str(), static_cast<gssize>(name.size()));
    if (first == static_cast<gunichar>(-1) || first == static_cast<gunichar>(-2) || first == 0)
        return {};
    // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed array supplies it.
    char utf8[8] = {};
    g_unichar_to_utf8(g_unichar_toupper(first), utf8);
    return utf8;
}

// Cairo's y axis points down, so growing angles run clockwise: the arcs go top right, bottom
// right, bottom left, top left. cairo_arc draws a line from the current point to its start, which
// makes the straight sides, so the order of the arcs matters.
void addRoundedSquare(cairo_t* context, double inset, double radius)
{
    double low = inset, high = side - inset;
    cairo_new_sub_path(context);
    cairo_arc(context, high - radius, low + radius, radius, -M_PI / 2, 0);
    cairo_arc(context, high - radius, high - radius, radius, 0, M_PI / 2);
    cairo_arc(context, low + radius, high - radius, radius, M_PI / 2, M_PI);
    cairo_arc(context, low + radius, low + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(context);
}

// Cairo delivers the PNG in pieces through this callback; closure is the std::string that collects
// them in order.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

KVResult<std::string> KVIconMaker::iconFromImage(const std::string& imagePath)
{
    KVGError loadError;
    // Loading at the target size lets vector formats render sharp instead of being resampled.
    auto loaded = KVGObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file_at_scale(imagePath.c_str(), side, side, TRUE, loadError.out()));
    if (!loaded)
        return KVError::because("cannot read the icon " + imagePath + ": " + (loadError ? loadError->message : "not an image"));
    // Photographs keep their rotation in metadata; the icon should show them upright.
    auto upright = KVGObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
    // picture only borrows from upright or loaded, so both holders have to outlive its use.
    GdkPixbuf* picture = upright ? upright.get() : loaded.get();

    // The clamp keeps the copied area inside both pixbufs and the offsets below from going
    // negative. A picture twice as wide as high arrives as side by side/2 and is placed side/4
    // from the top.
    int width = std::min(gdk_pixbuf_get_width(picture), side);
    int height = std::min(gdk_pixbuf_get_height(picture), side);
    auto canvas = KVGObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
    if (!canvas)
        return KVError::because("cannot allocate the icon");
    // gdk_pixbuf_new leaves its pixels uninitialised, so without this fill the margins around the
    // picture would hold random data.
    gdk_pixbuf_fill(canvas.get(), 0x00000000);
    gdk_pixbuf_copy_area(picture, 0, 0, width, height, canvas.get(), (side - width) / 2, (side - height) / 2);
    return pngFromPixbuf(canvas.get());
}

KVIconMaker::Colour KVIconMaker::colourForName(const std::string& name)
{
    // FNV-1a: stable across runs and builds, unlike std::hash.
    uint32_t hash = 2166136261u;
    for (unsigned char byte : name) {
        hash ^= byte;
        hash *= 16777619u;
    }
    // The unsigned product wraps at 32 bits by design. An empty name leaves the start value, and
    // 2166136261 % 10 = 1 selects the second colour. Adding, removing or reordering palette
    // entries changes the colour of existing names.
    return palette[hash % palette.size()];
}

KVResult<std::string> KVIconMaker::defaultIcon(const std::string& name)
{
    KVOwned<cairo_surface_t, cairo_surface_destroy> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
    KVOwned<cairo_t, cairo_destroy> context(cairo_create(surface.get()));

    Colour colour = colourForName(name);
    // The inset of side/32 on each edge leaves a square 15/16 of the side wide.
    addRoundedSquare(context.get(), side / 32.0, side / 5.0);
    cairo_set_source_rgb(context.get(), colour.red, colour.green, colour.blue);
    cairo_fill(context.get());

    std::string initial = initialOf(name);
    if (!initial.empty()) {
        cairo_select_font_face(context.get(), "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(context.get(), side * 0.6);
        cairo_text_extents_t extents;
        // Bearings are measured from the origin on the baseline to the ink, so y_bearing is
        // negative for ink above it. On a side of 100, a height of 70 with y_bearing -70 puts the
        // baseline at 15 + 70 = 85 and the ink from 15 to 85.
        cairo_text_extents(context.get(), initial.c_str(), &extents);
        // Centre the ink of the glyph, not its advance box, so every letter sits in the middle.
        cairo_move_to(context.get(), (side - extents.width) / 2 - extents.x_bearing,
                      (side - extents.height) / 2 - extents.y_bearing);
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_show_text(context.get(), initial.c_str());
    }

    // Cairo returns an object in an error state rather than null, and a context keeps its first
    // error, so this one check covers creating the surface and context as well as the drawing
    // calls.
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return KVError::because(std::string("cannot draw the icon: ") + cairo_status_to_string(cairo_status(context.get())));
    std::string png;
    cairo_status_t written = cairo_surface_write_to_png_stream(surface.get(), appendToString, &png);
    if (written != CAIRO_STATUS_SUCCESS)
        return KVError::because(std::string("cannot encode the icon: ") + cairo_status_to_string(written));
    return png;
}
