#pragma once

#include "engine/browsing/KVUserQuestions.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/base/KVWeakPtr.h"
#include "logic/browsing/KVMediaPermissions.h"
#include "logic/browsing/KVScriptDialogLoop.h"

#include <vector>
#include <webkit2/webkit2.h>

// Answers what a view's page asks of the user: signing in to a server, the files to open, its
// alert, confirm and prompt dialogs, and the use of the camera, the microphone or the screen.
// Each request is answered exactly once, also when its view is gone before the user is.
class KVPageDialogs {
public:
    // The answers about camera, microphone and screen given while the application runs.
    static KVMediaPermissions& sessionMediaPermissions();

    // Listens to `view` for its life or this object's. `questions` (none answers every request
    // without asking: no credential, no file, dialogs dismissed, devices refused) and `media`
    // outlive this object.
    KVPageDialogs(WebKitWebView* view, KVUserQuestions* questions, KVMediaPermissions& media = sessionMediaPermissions());

    KVPageDialogs(const KVPageDialogs&) = delete;
    KVPageDialogs& operator=(const KVPageDialogs&) = delete;

private:
    static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self);
    static gboolean runFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    WebKitWebView* m_view;
    KVUserQuestions* m_questions;
    KVMediaPermissions& m_media;
    KVScriptDialogLoop m_dialogLoop;
    std::vector<KVSignalConnection> m_connections;
    KVWeakFactory<KVPageDialogs> m_weakFactory { this };
};
