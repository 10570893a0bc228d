#pragma once

#include <optional>
#include <string>

// A window frame as the restore store keeps it: "{{x, y}, {width, height}}" in points with the
// origin at the bottom left of the primary monitor. The window system counts from the top left,
// so frames are converted with the primary monitor's height.
struct KVWindowFrame {
    double x = 0, y = 0, width = 0, height = 0;

    // The zero rectangle for text that does not parse.
    static KVWindowFrame fromString(const std::string& text);
    std::string toString() const;
    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    bool isEmpty() const { return width <= 0 || height <= 0; }

    // Top-left based coordinates of the same frame, and back.
    static KVWindowFrame fromTopLeft(double left, double top, double width, double height, double primaryHeight);
    double topInTopLeftCoordinates(double primaryHeight) const { return primaryHeight - (y + height); }

    bool intersects(const KVWindowFrame& other) const;
    bool operator==(const KVWindowFrame&) const = default;
};
