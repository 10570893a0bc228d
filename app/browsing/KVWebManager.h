#pragma once

#include "browsing/KVGObjectRef.h"
#include "stores/KVSettingsManager.h"

#include <string>
#include <webkit2/webkit2.h>

// The engine state every web view of the application shares: one web context whose website data
// (cookies, local storage) lives in the settings folder and whose disk cache lives in the
// application's caches folder, so each site application is isolated from the others.
class KVWebManager {
public:
    static KVWebManager& sharedManager();

    KVWebManager(const std::string& websiteDataPath, const std::string& cachePath);

    WebKitWebContext* webContext() const { return m_context.get(); }
    WebKitWebsiteDataManager* websiteDataManager() const { return m_dataManager.get(); }

    // The cookie acceptance policy of every page of the application.
    void setCookiesAllow(KVSettingsManager::CookiePolicy policy);

private:
    KVGObjectRef<WebKitWebsiteDataManager> m_dataManager;
    KVGObjectRef<WebKitWebContext> m_context;
};
