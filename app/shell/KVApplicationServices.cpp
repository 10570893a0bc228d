#include "shell/KVApplicationServices.h"

#include "engine/browsing/KVWebViewController.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVDesktopPlatform.h"
#include "shell/passwords/KVAutoFillHandler.h"

namespace {

KVBrowsingServices::Stores createSharedInstances()
{
    KVUserDefaults& defaults = KVUserDefaults::standardUserDefaults();
    KVNotificationCenter::defaultCenter();
    // The settings reach the desktop from their creation on: loading them registers the hot key and
    // hands the cookie policy to the engine's shared context.
    KVSettingsManager::createSharedManager(KVDesktopPlatform::settingsPlatform(defaults));
    return KVBrowsingServices::sharedStores();
}

} // namespace

KVApplicationServices::KVApplicationServices(KVUserQuestions& questions)
    : m_browsing(createSharedInstances())
{
    m_browsing.desktop = KVNavigationPolicy::systemDesktop(&questions);
    m_browsing.contentBlocker = KVWebViewController::sharedRuleList();
    // Before the first view exists, so its page's login form is heard.
    m_browsing.loginDataClient = &KVAutoFillHandler::shared().loginDataClient();
}
