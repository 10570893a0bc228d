/*
 * Converts colours to and from the settings text and judges their brightness. The text does not
 * name the colour space, and fromText() answers an RGB colour whatever was written.
 */
#include "logic/stores/KVColor.h"

#include <cstdio>
#include <glib.h>

KVColor::KVColor(Space space, std::vector<double> components)
    : m_space(space)
    , m_components(std::move(components))
{
}

KVColor KVColor::rgb(double red, double green, double blue, double alpha)
{
    return KVColor(Space::rgb, { red, green, blue, alpha });
}

KVColor KVColor::white(double white, double alpha)
{
    return KVColor(Space::white, { white, alpha });
}

std::optional<KVColor> KVColor::fromText(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // Every single blank separates, so "1  0" has an empty middle part and reads as 1, 0, 0.
        // An empty text gives one component, 0.
        size_t blank = text.find(' ', start);
        parts.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    if (parts.size() > maximumComponents)
        return std::nullopt;
    std::vector<double> components;
    // Like a C float reading, a part that does not begin with a number reads as 0.
    for (const auto& part : parts)
        components.push_back(g_ascii_strtod(part.c_str(), nullptr));
    return KVColor(Space::rgb, std::move(components));
}

std::string KVColor::text() const
{
    std::string result;
    for (double component : m_components) {
        char buffer[G_ASCII_DTOSTR_BUF_SIZE];
        // Writes a point as decimal mark in any locale, which g_ascii_strtod expects when reading
        // back.
        g_ascii_formatd(buffer, sizeof buffer, "%f", component);
        result += buffer;
        result += ' ';
    }
    if (!result.empty())
        result.pop_back();
    return result;
}

bool KVColor::colorIsLight() const
{
    // The weights add up to 1000: pure green gives 0.587 and is light, pure red 0.299 and is dark.
    // Missing components count as 0 and alpha is ignored.
    double brightness = m_space == Space::rgb
        ? (299 * component(0) + 587 * component(1) + 114 * component(2)) / 1000
        : component(0);
    return brightness >= 0.5;
}
