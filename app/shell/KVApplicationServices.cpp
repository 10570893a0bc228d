#include "shell/KVApplicationServices.h"

#include "engine/browsing/KVWebManager.h"
#include "engine/page/KVScriptMessageHandler.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVDesktopPlatform.h"
#include "shell/passwords/KVAutoFillHandler.h"

KVApplicationServices::KVApplicationServices(KVUserDefaults& defaults)
{
    KVNotificationCenter::defaultCenter();
    // The settings reach the desktop from their creation on: loading them registers the hot key and
    // hands the cookie policy to the engine's shared context.
    KVSettingsManager::createSharedManager(KVDesktopPlatform::settingsPlatform(defaults));
    KVBehaviorManager::sharedManager();
    KVWhiteListManager::sharedManager();
    KVWebManager::sharedManager();
    KVScriptMessageHandler::sharedHandler();
    m_browsing.desktop = KVNavigationPolicy::systemDesktop();
    // Before the first view exists, so its page's login form is heard.
    m_browsing.loginDataClient = &KVAutoFillHandler::shared().loginDataClient();
}
