#pragma once

#include "engine/browsing/KVNavigationPolicy.h"

#include <functional>

class KVLoginDataClient;
class KVWebViewController;

// What the browsing views use of the desktop and of the components above them. The application's
// start-up puts it together once and hands it down, window to tabs to view controller to view, and
// the views a page opens get their opener's; tests hand in their doubles the same way. It outlives
// every view it is given to.
struct KVBrowsingServices {
    // Ad blocking prepares its rule list before a controller's first request may load; until it
    // reports ready (or failed) the request is held back. A function left empty uses the shared
    // rule list (tests hold the list back themselves).
    struct ContentBlocker {
        std::function<void(KVWebViewController&, std::function<void()> ready)> initializeContentBlocker;
        std::function<void(KVWebViewController&)> addContentBlocker;
        std::function<void(KVWebViewController&)> removeContentBlocker;
    };

    // Empty functions leave the desktop alone: nothing opens outside and nothing is asked.
    KVNavigationPolicy::Desktop desktop;
    ContentBlocker contentBlocker;
    // Told about each view's loads and navigations (autofill); none leaves the views untold.
    KVLoginDataClient* loginDataClient = nullptr;
};
