#include "engine/browsing/KVBrowsingServices.h"

#include "engine/browsing/KVWebManager.h"
#include "engine/page/KVScriptMessageHandler.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/page/KVScriptsManager.h"
#include "logic/page/KVStylesManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBookmarksManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVShortcutManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "logic/stores/KVWebPageZoomManager.h"

KVBrowsingServices::Stores KVBrowsingServices::sharedStores()
{
    // A braced list is evaluated in its written order: the stores first, the engine's shared
    // context (which reads the allow-list) and the page-message bridge after them.
    return Stores {
        KVSettingsManager::sharedManager(),
        KVBehaviorManager::sharedManager(),
        KVWhiteListManager::sharedManager(),
        KVHistoryManager::sharedManager(),
        KVBookmarksManager::sharedManager(),
        KVWebPageZoomManager::sharedManager(),
        KVShortcutManager::sharedManager(),
        KVUserDefaults::standardUserDefaults(),
        KVWebManager::sharedManager(),
        KVScriptMessageHandler::sharedHandler(),
        KVStylesManager::sharedManager(),
        KVScriptsManager::sharedManager(),
    };
}
