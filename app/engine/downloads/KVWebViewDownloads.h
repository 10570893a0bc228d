#pragma once

#include "engine/downloads/KVDownloadOrigins.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/base/KVWeakPtr.h"

#include <functional>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

class KVWebView;
struct KVBrowsingServices;

// The downloads of one browsing view: which responses become files (KVResponseDecision decides,
// this carries the answer out), the downloads the engine starts by itself for the view (a link
// with a download attribute, a page's blob), and the hand-over of every file to the application's
// queue, asking for the place first when the settings or a missing name require it. The engine is
// never left to write a file on its own: whatever it starts ends in the queue's folder.
class KVWebViewDownloads {
public:
    struct Hooks {
        // The tab of the view takes this label (an inline file's name).
        std::function<void(const std::string& label)> setTabLabel;
        // Opens a finished PDF that this view started in a new tab beside it; false once the view
        // is gone.
        KVDownloadOrigins::OpenPDF openPDF;
    };

    // `view` and `services` outlive this object.
    KVWebViewDownloads(KVWebView& view, const KVBrowsingServices& services, Hooks hooks);
    ~KVWebViewDownloads();

    KVWebViewDownloads(const KVWebViewDownloads&) = delete;
    KVWebViewDownloads& operator=(const KVWebViewDownloads&) = delete;

    // Answers a response of the view: shown (allowed) or handed to the queue (ignored, so the page
    // stays as it was). Never the engine's own download.
    void decidePolicyForNavigationResponse(WebKitResponsePolicyDecision* decision);

    // Queues `name` from `url` into the downloads folder, or asks where first; nothing without a
    // name with an extension or without an address. An empty UUID gives the operation none.
    void downloadFileFromUrlDownloadUUID(const std::optional<std::string>& name, const std::string& url, const std::string& downloadUUID);

    // The folder the settings choose, or the user's standard Downloads folder (made when missing).
    std::string pathToDownloadsFolder() const;

    static std::string newDownloadUUID();

private:
    static void downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean decideDestination(WebKitDownload* download, gchar* suggestedFilename, gpointer data);
    void decideDestinationUsingResponse(WebKitDownload* download, const std::string& suggestedFilename);
    void queue(const std::string& path, const std::string& url, const std::string& downloadUUID);

    KVWebView& m_view;
    const KVBrowsingServices& m_services;
    Hooks m_hooks;
    KVSignalConnection m_downloadStarted;
    KVWeakFactory<KVWebViewDownloads> m_weakFactory { this };
};
