#pragma once

#include <functional>
#include <giomm/icon.h>
#include <string>

class KVWhiteListManager;

// The picture a desktop notification carries. The desktop's notification server reads pictures
// from files, so each is written as a PNG into a folder of the caches: the application's own icon,
// and a page's icon once it has been fetched, checked to be a picture and scaled down.
class KVNotificationIcon {
public:
    // A page icon larger than this is not read to the end, and one wider or taller than
    // `largestSide` is scaled down while it is decoded.
    static constexpr size_t largestPageIcon = 512 * 1024;
    static constexpr int largestSide = 256;
    static constexpr unsigned timeoutSeconds = 10;

    using Ready = std::function<void(Glib::RefPtr<Gio::Icon>)>;

    // `folder` holds the written pictures; `applicationIconPath` is the ICNS container of the
    // application's icon.
    KVNotificationIcon(std::string folder, std::string applicationIconPath);

    // The main bundle's: its caches folder and its standard icon.
    static KVNotificationIcon& shared();

    // Hands `ready` the icon for a notification: the page's picture at `pageIconUrl` when the
    // allow-list admits that address and it arrives as a picture within the bounds, otherwise the
    // application's icon (none when that cannot be read either). Without an address to fetch,
    // `ready` runs before this returns; a fetch answers later on the main loop.
    void iconFor(const std::string& pageIconUrl, const KVWhiteListManager* allowList, Ready ready) const;

    Glib::RefPtr<Gio::Icon> applicationIcon() const;

private:
    // The fetched picture written as a PNG of its own; null when it is no picture or cannot be kept.
    Glib::RefPtr<Gio::Icon> pageIcon(const std::string& data) const;

    std::string m_folder;
    std::string m_applicationIconPath;
};
