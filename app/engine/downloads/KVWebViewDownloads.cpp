/*
 * Turns what a browsing view wants to save into operations of the application's download queue. A
 * response judged to be a file is ignored in the view and its address queued, either straight into
 * the downloads folder or after a save dialog. A download the engine starts itself is caught on
 * the shared web context and takes one of two paths when it asks for a destination. With an http
 * or https address it is cancelled and requested anew by address; otherwise the engine's transfer
 * is wrapped in an operation and queued. The download's UUID ties the operation to the view that
 * started it.
 */
#include "engine/downloads/KVWebViewDownloads.h"

#include "engine/browsing/KVBrowsingServices.h"
#include "engine/browsing/KVUserQuestions.h"
#include "engine/browsing/KVWebView.h"
#include "engine/downloads/KVEngineDownload.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/downloads/KVDownloadFileName.h"
#include "logic/downloads/KVDownloadOperation.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/downloads/KVResponseDecision.h"
#include "logic/stores/KVSettingsManager.h"

#include <algorithm>
#include <libsoup/soup.h>

namespace {

using Request = KVDownloadOperation::Request;

// The page the user was on: the committed history item. The view's address already names the
// download's own address while the download's navigation is under way.
std::string referrerOf(const KVWebView& view)
{
    // Without a committed history item the view's own address stands in, and the scheme check
    // below still applies to it: about:blank gives an empty referrer.
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view.webView());
    WebKitBackForwardListItem* current = history ? webkit_back_forward_list_get_current_item(history) : nullptr;
    const char* uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
    std::string referrer = uri ? uri : view.url();
    // Only a web page is worth telling a server about.
    return referrer.starts_with("http://") || referrer.starts_with("https://") ? referrer : std::string();
}

// Keeps, under the download's UUID, the function that opens a finished PDF beside the view that
// started it. The origins are optional, and without them the download is queued all the same.
void rememberStarter(const KVBrowsingServices& services, const std::string& downloadUUID, const KVDownloadOrigins::OpenPDF& openPDF)
{
    if (services.downloadOrigins)
        services.downloadOrigins->rememberStarter(downloadUUID, openPDF);
}

// Static, with nothing of the view: a save dialog may answer after the view has closed.
void enqueue(const KVBrowsingServices& services, Request request, const KVDownloadOrigins::OpenPDF& openPDF, bool showToolbar)
{
    KVDownloadQueue* queue = services.downloadQueue;
    if (!queue) {
        g_message("a download was dropped: the application has no download queue");
        return;
    }
    // Copied out first, because the request is moved into the operation on the next line and the
    // UUID is still needed after that.
    std::string downloadUUID = request.downloadUUID;
    queue->addDownloadOperation(KVDownloadOperation::make(std::move(request)));
    rememberStarter(services, downloadUUID, openPDF);
    // The save dialog's answer passes false here, so of the downloads queued through this function
    // only those placed without a question bring up the toolbar.
    if (showToolbar && services.showWindowToolbar)
        services.showWindowToolbar();
}

// Only an address the queue's own HTTP session can fetch again is handed to it; whatever exists
// only inside the page (a blob, a data address) the engine writes itself.
bool queueCanFetch(const std::string& url)
{
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Travels with the signal connection of one engine download. The pointer is weak because the
// engine may ask for a destination after the view's downloads object is gone.
struct DestinationHandler {
    KVWeakPtr<KVWebViewDownloads> downloads;
};

} // namespace

KVWebViewDownloads::KVWebViewDownloads(KVWebView& view, const KVBrowsingServices& services, Hooks hooks)
    : m_view(view)
    , m_services(services)
    , m_hooks(std::move(hooks))
    , m_downloadStarted(webkit_web_view_get_context(view.webView()), "download-started", G_CALLBACK(downloadStarted), this)
{
    // The function holds a bare pointer to this object, which is why the destructor has to take it
    // back.
    m_view.setDownloadFile([this](const std::string& name, const std::string& url, const std::string& downloadUUID) {
        downloadFileFromUrlDownloadUUID(name, url, downloadUUID);
    });
}

KVWebViewDownloads::~KVWebViewDownloads()
{
    // The view outlives this object, so a function left in place would call into freed memory.
    m_view.setDownloadFile(nullptr);
}

std::string KVWebViewDownloads::newDownloadUUID()
{
    KVGChars uuid(g_uuid_string_random());
    return uuid.get();
}

// Only the standard folder is made when missing. A folder the user chose is returned as it stands,
// and a failure to make the standard one is logged while its path is still returned, so callers
// can't take the folder's existence for granted.
std::string KVWebViewDownloads::pathToDownloadsFolder() const
{
    KVSettingsManager& settings = m_services.stores.settings;
    std::string folder = settings.pathToDownloadsFolder();
    if (!settings.downloadsFolderIsChosen() && !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
        if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
            g_warning("the standard downloads folder could not be made: %s", g_strerror(errno));
    }
    return folder;
}

void KVWebViewDownloads::decidePolicyForNavigationResponse(WebKitResponsePolicyDecision* decision)
{
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    KVResponseDecision::Input input;
    const char* uri = webkit_uri_response_get_uri(response);
    input.url = uri ? uri : "";
    // A response that did not come over HTTP may have no headers; the disposition then stays empty
    // and the decision rests on the other inputs.
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        if (const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition"))
            input.contentDisposition = disposition;
    }
    const char* mimeType = webkit_uri_response_get_mime_type(response);
    input.mimeType = mimeType ? mimeType : "";
    input.engineCanShowMimeType = webkit_response_policy_decision_is_mime_type_supported(decision);
    input.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    input.contextMenuAction = m_view.contextualMenuAction;

    KVResponseDecision::Decision answer = KVResponseDecision::decide(input);
    // Each outcome answers the engine's decision once, with use or ignore. A new outcome must do
    // the same.
    switch (answer.outcome) {
    case KVResponseDecision::Outcome::show:
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return;
    case KVResponseDecision::Outcome::showWithTabLabel:
        if (m_hooks.setTabLabel)
            m_hooks.setTabLabel(answer.name);
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return;
    case KVResponseDecision::Outcome::download:
        // The page stays as it was; the queue fetches the file again, with the page's cookies.
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        // The response has been refused by now, so one without an address leaves the page alone
        // and queues nothing.
        if (!input.url.empty())
            downloadFileFromUrlDownloadUUID(answer.name, input.url, newDownloadUUID());
        return;
    }
}

void KVWebViewDownloads::downloadFileFromUrlDownloadUUID(const std::optional<std::string>& name, const std::string& url,
                                                         const std::string& downloadUUID)
{
    KVResponseDecision::QueueingDecision answer = KVResponseDecision::queueing(name, url, m_services.stores.settings.alwaysPromptForSave());
    // The path stays empty until the folder or the dialog supplies it. User agent and referrer are
    // taken now, while the view exists and still stands on the page that began the download.
    Request request { {}, url, downloadUUID, m_view.customUserAgent(), referrerOf(m_view) };
    switch (answer.queueing) {
    case KVResponseDecision::Queueing::nothing:
        g_message("a download without a name that has an extension, or without an address, was dropped");
        return;
    case KVResponseDecision::Queueing::prompt: {
        if (!m_services.questions) {
            g_message("a download that asks for its place was dropped: nothing can ask");
            return;
        }
        // A reference to the services themselves, not to the member of this object, so the lambda
        // can use it after the view has closed. The services must therefore outlive an open
        // dialog.
        const KVBrowsingServices& services = m_services;
        m_services.questions->chooseSaveLocation(GTK_WIDGET(m_view.webView()), pathToDownloadsFolder(), answer.name,
                                                 [&services, request, openPDF = m_hooks.openPDF](std::optional<std::string> path) mutable {
                                                     // No path means no place was chosen: the request is
                                                     // dropped with nothing queued or remembered.
                                                     if (!path)
                                                         return;
                                                     // The lambda's own request is filled in and then
                                                     // moved away, so it serves a single answer.
                                                     request.path = std::move(*path);
                                                     enqueue(services, std::move(request), openPDF, false);
                                                 });
        return;
    }
    case KVResponseDecision::Queueing::queue:
        // The folder "/home/u/Downloads" and the name "a.pdf" give "/home/u/Downloads/a.pdf".
        request.path = pathToDownloadsFolder() + "/" + answer.name;
        enqueue(m_services, std::move(request), m_hooks.openPDF, true);
        return;
    }
}

void KVWebViewDownloads::downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    // Every view's downloads hear the shared context; each takes only its own view's.
    auto* downloads = static_cast<KVWebViewDownloads*>(self);
    if (webkit_download_get_web_view(download) != downloads->m_view.webView())
        return;
    // The menu choice is used up once a download has begun; left set, it would count in the
    // decision on the view's next response.
    downloads->m_view.contextualMenuAction = KVWebView::noContextualMenuAction;
    // The handler data belongs to the connection and is deleted by the closure's destroy function,
    // whether or not the signal was ever emitted.
    g_signal_connect_data(download, "decide-destination", G_CALLBACK(decideDestination),
                          new DestinationHandler { downloads->m_weakFactory.weak() },
                          [](gpointer data, GClosure*) { delete static_cast<DestinationHandler*>(data); }, GConnectFlags(0));
}

gboolean KVWebViewDownloads::decideDestination(WebKitDownload* download, gchar* suggestedFilename, gpointer data)
{
    // Answered here in every case, so the engine never picks a folder of its own.
    KVWebViewDownloads* downloads = static_cast<DestinationHandler*>(data)->downloads.get();
    if (!downloads) {
        g_message("an engine download of a closed view was cancelled");
        webkit_download_cancel(download);
        return TRUE;
    }
    // TRUE below tells the engine that the destination is being taken care of. A download that is
    // kept gets its path later, when the queue starts the operation.
    downloads->decideDestinationUsingResponse(download, suggestedFilename ? suggestedFilename : "");
    return TRUE;
}

void KVWebViewDownloads::decideDestinationUsingResponse(WebKitDownload* download, const std::string& suggestedFilename)
{
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    // Address and name are held as copies, so they stay usable after the download is cancelled. A
    // missing response gives an empty address, which takes the engine's path below.
    std::string url = uri ? uri : "";
    std::string name = KVDownloadFileName::safeName(suggestedFilename);
    if (name.empty())
        name = KVDownloadFileName::unavailable;

    if (queueCanFetch(url)) {
        // Fetched again by the queue, which sends the page's cookies and can resume.
        webkit_download_cancel(download);
        m_view.downloadAfterWKDownloadCancelFromURL(url, name, newDownloadUUID());
        return;
    }

    KVDownloadQueue* queue = m_services.downloadQueue;
    // With no queue nothing would ever set a destination, so the download is cancelled instead of
    // being left waiting.
    if (!queue) {
        g_message("a page's own download was dropped: the application has no download queue");
        webkit_download_cancel(download);
        return;
    }
    auto engine = std::make_unique<KVEngineDownload>(download);
    // Ownership moves into the operation below; this bare pointer serves only to set the end
    // callback while the operation is held here.
    KVEngineDownload* engineDownload = engine.get();
    std::string downloadUUID = newDownloadUUID();
    auto operation = KVDownloadOperation::makeEngineDownload(
        Request { pathToDownloadsFolder() + "/" + name, url, downloadUUID, m_view.customUserAgent(), referrerOf(m_view) }, std::move(engine));
    // The operation owns the engine download, which owns the callback. A shared pointer in the
    // callback would close that circle and keep all of them alive.
    std::weak_ptr<KVDownloadOperation> weakOperation = operation;
    // Set before the operation reaches the queue, so that a transfer started at once can't end
    // unheard.
    engineDownload->setEnded([weakOperation](const KVEngineDownload::End& end) {
        auto operation = weakOperation.lock();
        if (!operation)
            return;
        using State = KVDownloadOperation::State;
        // Finished wins over cancelled, and an end that is neither counts as failed. With finished
        // false and cancelled true the state is Cancelled.
        operation->engineDownloadEnded(end.finished ? State::Finished : end.cancelled ? State::Cancelled : State::Failed, end.reason);
    });
    queue->addDownloadOperation(operation);
    rememberStarter(m_services, downloadUUID, m_hooks.openPDF);
    if (m_services.showWindowToolbar)
        m_services.showWindowToolbar();
}
