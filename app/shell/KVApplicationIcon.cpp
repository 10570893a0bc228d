/*
 * Turns a picture into the stored icon file and back, and passes the result to the shared dock
 * tile. Saving goes from the scaled picture through PNG bytes to the settings manager, and the
 * dock tile changes only once that write has succeeded. Loading unwraps the PNG from the container
 * and decodes it; a failure at either step ends in a null picture, which leaves the dock tile as
 * it was.
 */
#include "shell/KVApplicationIcon.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVIcnsFile.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/KVDockTile.h"

#include <gdkmm/pixbufloader.h>
#include <glib.h>
#include <memory>

bool KVApplicationIcon::saveIconError(const Glib::RefPtr<Gdk::Pixbuf>& image, const std::string& path, KVError* error)
{
    std::string png;
    if (image) {
        try {
            auto scaled = image->scale_simple(side, side, Gdk::INTERP_BILINEAR);
            gchar* buffer = nullptr;
            gsize size = 0;
            scaled->save_to_buffer(buffer, size, "png");
            // The encoder hands over a GLib buffer, so an owner takes it before the copy. The copy
            // goes by size because PNG data contains zero bytes.
            KVGChars owner(buffer);
            png.assign(buffer, size);
        } catch (const Glib::Error& failure) {
            g_warning("%s", failure.what().c_str());
        }
    }
    if (!KVSettingsManager::saveIconPng(png, path, error))
        return false;
    KVDockTile::shared().setStandardImage(image);
    return true;
}

Glib::RefPtr<Gdk::Pixbuf> KVApplicationIcon::loadIcon(const std::string& path)
{
    auto container = KVAtomicFile::read(path);
    auto png = container ? KVIcnsFile::pngFromContainer(*container) : std::nullopt;
    if (!png)
        return {};
    try {
        auto loader = Gdk::PixbufLoader::create("png");
        loader->write(reinterpret_cast<const guint8*>(png->data()), png->size());
        // Closing ends the decoding and throws on truncated data, so it has to come before the
        // picture is taken.
        loader->close();
        return loader->get_pixbuf();
    } catch (const Glib::Error& failure) {
        g_warning("%s", failure.what().c_str());
        return {};
    }
}

void KVApplicationIcon::applyStoredIcon(const std::string& path)
{
    if (auto icon = loadIcon(path))
        KVDockTile::shared().setStandardImage(icon);
}
