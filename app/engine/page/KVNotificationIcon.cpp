/*
 * Supplies the icon of a desktop notification as a PNG file in a cache folder. An address that
 * passes the allow-list is fetched with limits on time and size, then decoded, scaled down,
 * encoded again and stored under a name made from its content. When a step on that path fails, the
 * application's own icon is used, and a null icon is handed over if that can't be produced either.
 * The caller's function receives the result at once or when the fetch ends.
 */
#include "engine/page/KVNotificationIcon.h"

#include "logic/base/KVBoundedFetch.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVIcnsFile.h"
#include "logic/stores/KVSettingsManager.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <memory>

namespace {

// Both GLib calls return a new reference: adopt takes over the file's, and false makes the wrapper
// take over the icon's instead of adding another. Nothing here checks that the path exists.
Glib::RefPtr<Gio::Icon> fileIcon(const std::string& path)
{
    auto file = KVGObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    return Glib::wrap(g_file_icon_new(file.get()), false);
}

// Written only when it differs, so a notification server still showing the old picture is not
// handed a file that changes under it for nothing.
bool writePicture(const std::string& folder, const std::string& name, const std::string& png)
{
    // Modes 0700 and 0600 keep the folder and pictures made here to the user alone. True means the
    // file now holds these bytes, written just now or earlier.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return false;
    const std::string path = folder + "/" + name;
    if (auto existing = KVAtomicFile::read(path); existing && *existing == png)
        return true;
    return static_cast<bool>(KVAtomicFile::write(path, png, 0600));
}

// The picture as a PNG of at most largestSide on each side, or "" when the data is no picture.
std::string pngOfPicture(const std::string& data)
{
    auto loader = KVGObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    // Scaled while decoding: a small file may declare a vast picture.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* loader, int width, int height, gpointer) {
        // The longer side becomes 256 and the other follows: 1024 by 512 becomes 256 by 128. At
        // 2000 by 1 the height would round down to 0, so it is raised to 1.
        int side = std::max(width, height);
        if (side > KVNotificationIcon::largestSide)
            gdk_pixbuf_loader_set_size(loader, std::max(1, width * KVNotificationIcon::largestSide / side),
                                       std::max(1, height * KVNotificationIcon::largestSide / side));
    }), nullptr);
    KVGError error;
    bool decoded = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(data.data()), data.size(), error.out());
    KVGError closeError;
    // Close stands first so that it runs even after a failed write, since a loader must be closed
    // before it is released. It also reports data that ended too early.
    decoded = gdk_pixbuf_loader_close(loader.get(), closeError.out()) && decoded;
    // Borrowed from the loader, which has to live until the picture is encoded.
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded || !picture)
        return {};
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr))
        return {};
    // Frees the buffer on return. The size is passed along because PNG data contains zero bytes.
    KVGChars owner(buffer);
    return std::string(buffer, size);
}

} // namespace

KVNotificationIcon::KVNotificationIcon(std::string folder, std::string applicationIconPath)
    : m_folder(std::move(folder))
    , m_applicationIconPath(std::move(applicationIconPath))
{
}

KVNotificationIcon& KVNotificationIcon::shared()
{
    // Never deleted, so the reference stays good until the process ends.
    static KVNotificationIcon* icon = new KVNotificationIcon(
        KVFileManager::cachesPathForBundleIdentifier(KVBundle::mainBundle().bundleIdentifier()) + "/NotificationIcons",
        KVSettingsManager::iconPath());
    return *icon;
}

Glib::RefPtr<Gio::Icon> KVNotificationIcon::applicationIcon() const
{
    // Read on every notification: the user may have given the application another icon meanwhile.
    auto container = KVAtomicFile::read(m_applicationIconPath);
    // A missing container, one without a PNG, or a failed write all end in a null icon.
    auto png = container ? KVIcnsFile::pngFromContainer(*container) : std::nullopt;
    if (!png || !writePicture(m_folder, "application.png", *png))
        return {};
    return fileIcon(m_folder + "/application.png");
}

void KVNotificationIcon::iconFor(const std::string& pageIconUrl, const KVWhiteListManager* allowList, Ready ready) const
{
    if (pageIconUrl.empty()) {
        ready(applicationIcon());
        return;
    }
    // Having no list counts as allowing nothing.
    if (!allowList || !allowList->isUrlAllow(pageIconUrl)) {
        g_message("notification icon not fetched: its address is outside the allowed sites");
        ready(applicationIcon());
        return;
    }
    auto message = KVGObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, pageIconUrl.c_str()));
    // libsoup gives null for an address it can't parse.
    if (!message) {
        g_message("notification icon not fetched: its address cannot be requested");
        ready(applicationIcon());
        return;
    }
    KVBoundedFetch::fetch(std::move(message), timeoutSeconds, largestPageIcon,
                          [icon = *this, ready = std::move(ready)](KVBoundedFetch::Result result) {
        // The first failure that applies is logged, pageIcon logging its own, and control then
        // falls through to the application's icon. A picture that succeeds returns early, so ready
        // runs once.
        if (result.tooLarge)
            g_message("notification icon not used: the page's icon is larger than %zu bytes", largestPageIcon);
        else if (result.error || result.status != SOUP_STATUS_OK)
            g_message("notification icon not used: the page's icon could not be fetched (status %u)", result.status);
        else if (auto picture = icon.pageIcon(result.body)) {
            ready(picture);
            return;
        }
        ready(icon.applicationIcon());
    });
}

Glib::RefPtr<Gio::Icon> KVNotificationIcon::pageIcon(const std::string& data) const
{
    std::string png = pngOfPicture(data);
    if (png.empty()) {
        g_message("notification icon not used: the page's icon is no picture");
        return {};
    }
    // The digest covers the PNG made here, not the fetched bytes, so different downloads that
    // encode to the same PNG share a file, and writePicture leaves it untouched.
    KVGChars digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(png.data()), png.size()));
    // Named by content: the same picture is one file however many notifications carry it.
    const std::string name = std::string("page-") + digest.get() + ".png";
    if (!writePicture(m_folder, name, png)) {
        g_message("notification icon not used: the picture could not be written to the caches");
        return {};
    }
    return fileIcon(m_folder + "/" + name);
}
