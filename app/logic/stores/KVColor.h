#pragma once

#include <optional>
#include <string>
#include <vector>

// A colour as the settings store it: its components in its own colour space, written as text with
// six decimals each, separated by single blanks.
class KVColor {
public:
    enum class Space { rgb, white };
    static constexpr size_t maximumComponents = 10;

    KVColor() = default;
    KVColor(Space space, std::vector<double> components);
    static KVColor rgb(double red, double green, double blue, double alpha = 1.0);
    static KVColor white(double white, double alpha = 1.0);

    // Parsed from colour text in the RGB space with as many components as there are parts; none
    // for 11 parts or more.
    static std::optional<KVColor> fromText(const std::string& text);
    std::string text() const;

    // Perceived brightness of at least one half.
    bool colorIsLight() const;

    Space space() const { return m_space; }
    const std::vector<double>& components() const { return m_components; }
    double component(size_t index) const { return index < m_components.size() ? m_components[index] : 0.0; }

    bool operator==(const KVColor&) const = default;

private:
    Space m_space = Space::rgb;
    std::vector<double> m_components;
};
