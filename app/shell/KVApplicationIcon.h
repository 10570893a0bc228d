#pragma once

#include "logic/base/KVError.h"

#include <gdkmm/pixbuf.h>
#include <string>

// The application's icon at run time: the default icon of every window, read from and written to
// "AppIcon.icns" in the bundle's resources.
class KVApplicationIcon {
public:
    static constexpr int side = 128;

    // Draws `image` stretched into 128x128 pixels and writes it as the icon file at `path`; on
    // success the given image (not the scaled copy) becomes the running application's icon.
    static bool saveIconError(const Glib::RefPtr<Gdk::Pixbuf>& image, const std::string& path, KVError* error);

    // The icon stored at `path`; null when there is none or it cannot be read.
    static Glib::RefPtr<Gdk::Pixbuf> loadIcon(const std::string& path);
    // Makes the stored icon the application's; a missing file leaves the standard icon.
    static void applyStoredIcon(const std::string& path);
};
