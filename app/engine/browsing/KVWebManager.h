#pragma once

#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVPagePainting.h"
#include "logic/stores/KVSettingsManager.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <webkit2/webkit2.h>

// The engine state every web view of the application shares: one web context whose website data
// (cookies, local storage, favicons) lives in the settings folder and whose disk cache lives in the
// application's caches folder, so each site application is isolated from the others; and the
// table of user agents.
class KVWebManager {
public:
    static KVWebManager& sharedManager();

    // `graphicsDevicesFolder` is where the machine's DRM devices are listed; whether a render node
    // there can be opened decides how pages are painted.
    KVWebManager(const std::string& websiteDataPath, const std::string& cachePath, const std::string& graphicsDevicesFolder = "/dev/dri");

    WebKitWebContext* webContext() const { return m_context.get(); }
    WebKitWebsiteDataManager* websiteDataManager() const { return m_dataManager.get(); }

    // The cookie acceptance policy of every page of the application.
    void setCookiesAllow(KVSettingsManager::CookiePolicy policy);

    // The "Cookie" header the engine would send to `url`, for requests the application makes
    // itself (downloads), so they carry the page's session; empty when the engine holds none or the
    // policy accepts none. May be asked from any thread; `answer` runs on the main thread.
    void cookieHeaderForUrl(const std::string& url, std::function<void(std::string cookieHeader)> answer) const;

    const std::map<std::string, std::string>& userAgents() const { return m_userAgents; }
    // The agent text of a name of the table; "" (the engine's own agent) for a name it lacks.
    std::string userAgentNamed(const std::string& name) const;
    const std::string& webkitVersion() const { return m_webkitVersion; }
    // The WebKit version the engine's own agent names.
    // Spelling kept on purpose: the callers know the method by this name.
    static std::string getWebkitVerion();

    // Empties the engine's memory and disk caches of this application.
    void clearCache();

    // How every view of this context puts its page on screen, chosen once for the machine.
    KVPagePainting::Mode pagePainting() const { return m_pagePainting; }
    // The choice itself, from the DRM devices in `graphicsDevicesFolder` this program may open and
    // the variables Mesa reads; known before the toolkit starts.
    static KVPagePainting::Mode pagePaintingOfThisMachine(const std::string& graphicsDevicesFolder = "/dev/dri");
    // Gives a new view's settings that choice; views opened by a page share their opener's settings.
    void applyPagePainting(WebKitSettings* settings) const;

private:
    KVGObjectRef<WebKitWebsiteDataManager> m_dataManager;
    KVGObjectRef<WebKitWebContext> m_context;
    std::string m_webkitVersion;
    std::map<std::string, std::string> m_userAgents;
    KVPagePainting::Mode m_pagePainting;
    std::atomic<KVSettingsManager::CookiePolicy> m_cookiePolicy { KVSettingsManager::CookiePolicy::acceptAll };
};
