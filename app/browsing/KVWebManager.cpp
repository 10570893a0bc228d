/*
 * Builds the website data manager and the web context on top of it, then sets the cookie rule on
 * that same data manager. The first call to `sharedManager` does the building, and later calls
 * return the same object.
 */
#include "browsing/KVWebManager.h"

#include "stores/KVBundle.h"
#include "stores/KVFileManager.h"

KVWebManager& KVWebManager::sharedManager()
{
    // Kept until the process ends: the engine must not be torn down after the toolkit has gone.
    static KVWebManager* manager = new KVWebManager(KVFileManager::getSettingsPath() + "WebsiteData",
                                                    KVFileManager::cachesPathForBundleIdentifier(KVBundle::mainBundle().bundleIdentifier()));
    return *manager;
}

KVWebManager::KVWebManager(const std::string& websiteDataPath, const std::string& cachePath)
{
    for (const auto& folder : { websiteDataPath, cachePath }) {
        std::string error;
        // A folder that cannot be made is only logged; the engine objects are still built with its
        // path.
        if (!KVFileManager::createFolder(folder, &error))
            g_warning("error:%s", error.c_str());
    }
    // The context is built from the data manager, so this order is fixed. The closing nullptr ends
    // the property list.
    m_dataManager = KVGObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", websiteDataPath.c_str(), "base-cache-directory", cachePath.c_str(), nullptr));
    m_context = KVGObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(m_dataManager.get()));
}

void KVWebManager::setCookiesAllow(KVSettingsManager::CookiePolicy policy)
{
    // The starting value also covers a policy outside the three cases, which accepts all cookies.
    WebKitCookieAcceptPolicy acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
    switch (policy) {
    case KVSettingsManager::CookiePolicy::acceptAll:
        acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
        break;
    case KVSettingsManager::CookiePolicy::acceptNone:
        acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
        break;
    case KVSettingsManager::CookiePolicy::acceptMainDocumentDomain:
        acceptPolicy = WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY;
        break;
    }
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(m_dataManager.get()), acceptPolicy);
}
