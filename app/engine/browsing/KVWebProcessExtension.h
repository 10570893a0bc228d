#pragma once

#include "engine/browsing/KVWebProcessPageHiding.h"
#include "logic/browsing/KVWhiteListManager.h"

#include <webkit2/webkit-web-extension.h>

// Lives in every web process of the application. The application's navigation decision cannot
// tell which frame a page's own navigation is for, so a script navigation, a form submission or a
// redirect to a host outside the allow-list would reach that host before the application could
// refuse it. Here each request is seen in its final form, frame known: a top-level page request
// the allow-list refuses is cancelled before it leaves, and the application is told, so that it
// hands the address out as it does a refused link. Frames, images and scripts of any host load.
//
// The list is the application's, given at the process's start and again by each page's view
// whenever it changed since that view last sent it.
//
// It also hides page by page the elements the ad-blocking list hides on every page by id or class
// (KVWebProcessPageHiding).
class KVWebProcessExtension {
public:
    KVWebProcessExtension(WebKitWebExtension* extension, GVariant* allowList);

    KVWebProcessExtension(const KVWebProcessExtension&) = delete;
    KVWebProcessExtension& operator=(const KVWebProcessExtension&) = delete;

private:
    static void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer self);
    static gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse, gpointer self);
    static gboolean messageReceived(WebKitWebPage*, WebKitUserMessage* message, gpointer self);
    void takeAllowList(GVariant* allowList);

    KVWhiteListManager m_whiteList;
    KVWebProcessPageHiding m_pageHiding;
};
