#pragma once

#include "logic/base/KVError.h"

#include <string>

// Makes a bundle that is already in place known to the user's session: the first settings of its
// id, its desktop entry and the bus activation file of its credential service. Each file is
// replaced atomically; failures come back as false with a one-line reason.
class KVBundleRegistrar {
public:
    KVBundleRegistrar(std::string bundlePath, std::string bundleName, std::string bundleIdentifier,
                      std::string uniqueID);

    // settings.json gets "main_url" and "enableJavaScript", and "dockBadgeSocialHost" when
    // `unreadSiteHost` is given; keys already there are kept.
    KVResult<void> writeSettings(const std::string& url, const std::string& unreadSiteHost = {}) const;
    KVResult<void> writeDesktopEntry() const;
    KVResult<void> writeServiceFile() const;

    // Where they go, by the XDG rules of the current environment.
    std::string desktopEntryPath() const;
    static std::string serviceFilePath();

private:
    const std::string m_bundlePath;
    const std::string m_bundleName;
    const std::string m_bundleIdentifier;
    const std::string m_uniqueID;
};
