/*
 * Builds the set of services that the browsing code receives. The shared instances are created
 * first, then the download queue, and then the remaining entries of the bundle are filled in with
 * pointers to the objects that do the work. The bundle does not own these, so it is usable only
 * while this object and the given questions live.
 */
#include "shell/KVApplicationServices.h"

#include "engine/browsing/KVWebManager.h"
#include "engine/browsing/KVWebViewController.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/stores/KVFileManager.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVDesktopPlatform.h"
#include "shell/passwords/KVAutoFillHandler.h"

namespace {

KVBrowsingServices::Stores createSharedInstances()
{
    KVUserDefaults& defaults = KVUserDefaults::standardUserDefaults();
    // Called only so that the centre exists before the settings are loaded; the result is not
    // needed.
    KVNotificationCenter::defaultCenter();
    // The settings reach the desktop from their creation on: loading them registers the hot key and
    // hands the cookie policy to the engine's shared context.
    KVSettingsManager::createSharedManager(KVDesktopPlatform::settingsPlatform(defaults));
    return KVBrowsingServices::sharedStores();
}

} // namespace

// The bundle is the first member, so the shared instances exist before the body takes the web
// manager from it.
KVApplicationServices::KVApplicationServices(KVUserQuestions& questions, Windows windows)
    : m_browsing(createSharedInstances())
    , m_downloadOrigins([open = std::move(windows.openPDFInActiveWindow)](const std::string& path) {
        // The answer is true even when no window function was given.
        if (open)
            open(path);
        return true;
    })
{
    KVWebManager& web = m_browsing.stores.web;
    m_downloadQueue = std::make_unique<KVDownloadQueue>(KVDownloadQueue::Services {
        downloadsStateFile(),
        [&web](const std::string& url, std::function<void(std::string cookieHeader)> answer) { web.cookieHeaderForUrl(url, std::move(answer)); },
    });
    // A plain pointer into this object's own member; the unique pointer keeps the ownership.
    m_browsing.downloadQueue = m_downloadQueue.get();
    m_browsing.questions = &questions;
    m_browsing.showWindowToolbar = std::move(windows.showWindowToolbar);
    m_browsing.downloadOrigins = &m_downloadOrigins;
    m_browsing.desktop = KVNavigationPolicy::systemDesktop(&questions);
    m_browsing.contentBlocker = KVWebViewController::sharedRuleList();
    // Before the first view exists, so its page's login form is heard.
    m_browsing.loginDataClient = &KVAutoFillHandler::shared().loginDataClient();
}

// Defined here because the header only forward-declares the queue, and destroying its unique
// pointer needs the full type.
KVApplicationServices::~KVApplicationServices() = default;

std::string KVApplicationServices::downloadsStateFile()
{
    // The name is appended without a separator, so the settings path must end with one.
    return KVFileManager::getSettingsPath() + "downloads.json";
}
