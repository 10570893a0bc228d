#pragma once

#include <optional>
#include <string>
#include <string_view>

// The application icon file, "AppIcon.icns": an ICNS container holding one 128x128 PNG entry
// (type "ic07"). Other desktops read it as a plain icon container; the runtime reads the PNG back.
class KVIcnsFile {
public:
    static constexpr int iconSize = 128;

    // The container bytes around one PNG image.
    static std::string containerForPng(std::string_view png);
    // The first PNG entry of a container; none when the bytes are not a well-formed container or
    // hold no PNG.
    static std::optional<std::string> pngFromContainer(std::string_view icns);
};
