/*
 * Converts frames between stored text, bottom-left and top-left coordinates, and tests them for
 * overlap. Numbers pass through GLib's ASCII functions, so the decimal point stays a dot in every
 * locale.
 */
#include "logic/shell/KVWindowFrame.h"

#include <cmath>
#include <glib.h>
#include <regex>

namespace {

std::string shortest(double value)
{
    // Whole numbers print without a fraction, others in the shortest text that reads back exactly.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_dtostr(buffer, sizeof buffer, value);
}

} // namespace

KVWindowFrame KVWindowFrame::fromString(const std::string& text)
{
    // The pattern only finds the four parts; it lets through text such as "1-2", which the number
    // parser below rejects.
    static const std::regex pattern(
        R"(\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*\}\s*)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return {};
    double values[4];
    for (int index = 0; index < 4; ++index) {
        std::string part = match[index + 1].str();
        char* end = nullptr;
        values[index] = g_ascii_strtod(part.c_str(), &end);
        // The whole part must be consumed, and "1e999", which overflows to infinity, is refused.
        if (end != part.c_str() + part.size() || !std::isfinite(values[index]))
            return {};
    }
    return { values[0], values[1], values[2], values[3] };
}

std::string KVWindowFrame::toString() const
{
    return "{{" + shortest(x) + ", " + shortest(y) + "}, {" + shortest(width) + ", " + shortest(height) + "}}";
}

KVWindowFrame KVWindowFrame::fromTopLeft(double left, double top, double width, double height, double primaryHeight)
{
    // On a primary monitor 1080 high, top 100 and height 300 give y = 680.
    return { left, primaryHeight - (top + height), width, height };
}

KVWindowFrame KVWindowFrame::withUnknownPosition(const std::optional<KVWindowFrame>& placed, double width, double height,
                                                 double primaryWidth, double primaryHeight)
{
    // Keeps the top edge in place: y 200 and height 600 become y 300 at height 500.
    if (placed)
        return { placed->x, placed->y + placed->height - height, width, height };
    return { (primaryWidth - width) / 2, (primaryHeight - height) / 2, width, height };
}

bool KVWindowFrame::intersects(const KVWindowFrame& other) const
{
    // Frames that merely share an edge do not intersect.
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
}
