#pragma once

#include "engine/browsing/KVLoginDataClient.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVWeakPtr.h"

#include <cstdint>
#include <functional>
#include <gtkmm/widget.h>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

// One page view. The engine's view has no C++ wrapper of its own; this keeps a strong reference
// to it, hands the toolkit a widget to place, and carries the per-view state the browsing code
// shares (the context-menu action behind the next page-opened window, the Delete-key rule).
class KVWebView {
public:
    static constexpr long noContextualMenuAction = -1;

    // `loginDataClient` (none for a view without autofill) is told about every load the view starts
    // itself, reload and the view's end (so the login data of the old page is forgotten), and about
    // navigations starting; it outlives the view.
    KVWebView(WebKitWebContext* context, KVLoginDataClient* loginDataClient);
    // A view that runs its pages in `partner`'s web process but keeps its own settings and its own
    // user content (scripts, styles, page messages), so nothing of one page leaks to the other.
    static std::unique_ptr<KVWebView> sharingProcessWith(WebKitWebView* partner, KVLoginDataClient* loginDataClient);
    // A view the engine made for a page's window, sharing its opener's content and settings.
    static std::unique_ptr<KVWebView> adopt(WebKitWebView* view, KVLoginDataClient* loginDataClient);
    ~KVWebView();

    KVWebView(const KVWebView&) = delete;
    KVWebView& operator=(const KVWebView&) = delete;

    // A reference that knows when its view is gone, for answers that arrive later.
    using WeakRef = KVWeakPtr<KVWebView>;
    WeakRef weakRef() { return m_weakFactory.weak(); }

    // The view that shows `view`, or none when it is not (or no longer) one of ours.
    static KVWebView* fromWebView(WebKitWebView* view);

    void forgetLoginData();
    void didStartNavigation();

    // Runs `script` in the page's main frame; its result is not wanted, a failure is logged.
    void evaluateJavaScript(const std::string& script) { evaluateJavaScript(m_view.get(), script); }
    static void evaluateJavaScript(WebKitWebView* view, const std::string& script);

    Gtk::Widget& widget() const { return *m_widget; }
    WebKitWebView* webView() const { return m_view.get(); }
    WebKitSettings* settings() const { return webkit_web_view_get_settings(m_view.get()); }

    void loadRequest(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseUrl = {});
    std::string url() const;
    std::string title() const;
    bool isLoading() const { return webkit_web_view_is_loading(m_view.get()); }
    double estimatedProgress() const { return webkit_web_view_get_estimated_load_progress(m_view.get()); }
    // Whether the page and everything it loaded came over a trusted secure connection.
    bool hasOnlySecureContent() const;

    // An empty agent restores the engine's own.
    void setCustomUserAgent(const std::string& agent);
    std::string customUserAgent() const;

    // Hands a file to the download queue the way a response's file is handed (the context menu's
    // downloads, and an engine download that the queue fetches again instead); nothing unless both
    // the address and the name are non-empty.
    void downloadAfterWKDownloadCancelFromURL(const std::string& url, const std::string& fileName, const std::string& downloadUUID);
    // Where those files go: the view's controller sets it for the view's life; none drops them.
    using DownloadFile = std::function<void(const std::string& fileName, const std::string& url, const std::string& downloadUUID)>;
    void setDownloadFile(DownloadFile downloadFile) { m_downloadFile = std::move(downloadFile); }

    // In-page find through the page script's functions. The search text reaches the page as an
    // argument of the call, never as script text, so quotes and markup in it are searched for as
    // they are. `completion` receives the page's match count, none when it could not be read; it
    // is not called once the view is gone.
    void highlightAllOccurencesOfString(const std::string& text, std::function<void(std::optional<int64_t>)> completion);
    void scrollTo(int64_t index);
    void removeAllHighlights();

    long contextualMenuAction = noContextualMenuAction;
    bool needToDownload = false;
    bool deleteKeyDisable = false;
    bool openAllLinksInCurrentTab = false;

private:
    KVWebView(KVGObjectRef<WebKitWebView> view, KVLoginDataClient* loginDataClient);

    KVGObjectRef<WebKitWebView> m_view;
    Gtk::Widget* m_widget = nullptr;
    KVLoginDataClient* m_loginDataClient;
    DownloadFile m_downloadFile;
    KVWeakFactory<KVWebView> m_weakFactory { this };
};
