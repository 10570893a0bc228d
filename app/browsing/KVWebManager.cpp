#include "browsing/KVWebManager.h"

#include "stores/KVBundle.h"
#include "stores/KVFileManager.h"

KVWebManager& KVWebManager::sharedManager()
{
    static KVWebManager manager(KVFileManager::getSettingsPath() + "WebsiteData",
                                KVFileManager::cachesPathForBundleIdentifier(KVBundle::mainBundle().bundleIdentifier()));
    return manager;
}

KVWebManager::KVWebManager(const std::string& websiteDataPath, const std::string& cachePath)
{
    for (const auto& folder : { websiteDataPath, cachePath }) {
        std::string error;
        if (!KVFileManager::createFolder(folder, &error))
            g_warning("error:%s", error.c_str());
    }
    m_dataManager = KVGObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", websiteDataPath.c_str(), "base-cache-directory", cachePath.c_str(), nullptr));
    m_context = KVGObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(m_dataManager.get()));
}
