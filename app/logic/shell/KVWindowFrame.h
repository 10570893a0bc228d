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

    // The frame to remember of a window whose size the window system tells but whose position it
    // keeps to itself (Wayland): the window's current size at the origin it was last placed at,
    // or, never placed, centred on the primary monitor as the compositor would have put it. What
    // the window system reports there as a position is the decoration's offset, not a place.
    static KVWindowFrame withUnknownPosition(const std::optional<KVWindowFrame>& placed, double width, double height,
                                             double primaryWidth, double primaryHeight);

    bool intersects(const KVWindowFrame& other) const;
    bool operator==(const KVWindowFrame&) const = default;
};
