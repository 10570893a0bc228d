#pragma once

#include "engine/browsing/KVNavigationPolicy.h"

#include <functional>

class KVBehaviorManager;
class KVBookmarksManager;
class KVDownloadOrigins;
class KVDownloadQueue;
class KVHistoryManager;
class KVLoginDataClient;
class KVScriptMessageHandler;
class KVScriptsManager;
class KVSettingsManager;
class KVShortcutManager;
class KVStylesManager;
class KVUserQuestions;
class KVUserDefaults;
class KVWebManager;
class KVWebPageZoomManager;
class KVWebViewController;
class KVWhiteListManager;

// What the browsing views use of the desktop and of the components above them. The application's
// start-up puts it together once and hands it down, window to tabs to view controller to view, and
// the views a page opens get their opener's; tests hand in their doubles the same way. It outlives
// every view it is given to.
struct KVBrowsingServices {
    // The stores the windows and their views read and write, and the engine objects they share.
    struct Stores {
        KVSettingsManager& settings;
        KVBehaviorManager& behavior;
        KVWhiteListManager& whiteList;
        KVHistoryManager& history;
        KVBookmarksManager& bookmarks;
        KVWebPageZoomManager& zoom;
        KVShortcutManager& shortcuts;
        KVUserDefaults& defaults;
        KVWebManager& web;
        KVScriptMessageHandler& scripts;
        // The user's own styles and scripts that pages get.
        KVStylesManager& userStyles;
        KVScriptsManager& userScripts;
    };
    // The shared instances, created in this order by the first call (the application's start-up).
    static Stores sharedStores();

    explicit KVBrowsingServices(Stores stores)
        : stores(stores)
    {
    }

    // Ad blocking prepares its rule list before a controller's first request may load; until it
    // reports ready (or failed) the request is held back. The application uses the shared rule
    // list (KVWebViewController::sharedRuleList); a function left empty blocks nothing and holds
    // nothing back.
    struct ContentBlocker {
        std::function<void(KVWebViewController&, std::function<void()> ready)> initializeContentBlocker;
        std::function<void(KVWebViewController&)> addContentBlocker;
        std::function<void(KVWebViewController&)> removeContentBlocker;
        // The view's pages now run in a new web process, which knows nothing the old one was told.
        std::function<void(KVWebViewController&)> webProcessReplaced;
    };

    // Empty functions leave the desktop alone: nothing opens outside and nothing is asked.
    KVNavigationPolicy::Desktop desktop;
    ContentBlocker contentBlocker;
    // Told about each view's loads and navigations (autofill); none leaves the views untold.
    KVLoginDataClient* loginDataClient = nullptr;
    // Where files the pages offer are fetched; none drops every download.
    KVDownloadQueue* downloadQueue = nullptr;
    // Where a download that must ask for its place asks; none drops such a download.
    KVUserQuestions* questions = nullptr;
    // The application's toolbar (with its downloads button) comes into view once a download is queued.
    std::function<void()> showWindowToolbar;
    // Which view started which download, for the finished PDF's tab; none opens no tab.
    KVDownloadOrigins* downloadOrigins = nullptr;
    Stores stores;
};
