#pragma once

#include "engine/browsing/KVBrowsingServices.h"
#include "engine/browsing/KVLoadErrorView.h"
#include "engine/browsing/KVContextMenu.h"
#include "engine/browsing/KVDeleteKey.h"
#include "engine/browsing/KVNavigationPolicy.h"
#include "engine/browsing/KVPageDialogs.h"
#include "engine/browsing/KVWebView.h"
#include "engine/browsing/KVWebViewControllerDelegate.h"
#include "engine/browsing/KVWebViewSearch.h"
#include "engine/downloads/KVWebViewDownloads.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/base/KVWeakPtr.h"
#include "logic/browsing/KVPageWindowAllowance.h"
#include "logic/browsing/KVPageWindowDecision.h"
#include "logic/stores/KVFont.h"

#include <functional>
#include <memory>
#include <optional>
#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <string>
#include <vector>

class KVTabViewItem;

// One browsing view: it owns the web view, applies the site and behaviour settings to it, keeps
// the tab's title, icon and progress up to date, applies the page zoom, reloads periodically when
// asked to, records history and follows the settings broadcasts, so a change reaches every tab.
class KVWebViewController : public KVNavigationPolicy::Client {
public:
    // The application's rule list, compiled once and shared by every view.
    static KVBrowsingServices::ContentBlocker sharedRuleList();

    static constexpr const char* newTabLabel = "New tab";

    // `services` outlive the controller; the views it opens for its page are given the same.
    explicit KVWebViewController(const KVBrowsingServices& services);
    // Takes a view the engine made for a page's window; its set-up is its opener's.
    KVWebViewController(const KVBrowsingServices& services, std::unique_ptr<KVWebView> view);
    ~KVWebViewController();

    KVWebViewController(const KVWebViewController&) = delete;
    KVWebViewController& operator=(const KVWebViewController&) = delete;

    // A tab given `shareProcessWith` runs in that view's web process instead of starting its own.
    void loadView(WebKitWebView* shareProcessWith = nullptr);
    KVWebView* webview() const { return m_webview.get(); }
    // The address of the page on show, which a load still on its way (or stopped at a redirect)
    // has not replaced; before the first page commits, the address being loaded.
    std::string shownUrl() const;
    // How far the page's load has come (0 to 1) and whether a progress line shows it; a progress
    // line follows it through the signal, emitted on every change.
    struct LoadProgress {
        double fraction = 0;
        bool shown = false;
    };
    const LoadProgress& loadProgress() const { return m_loadProgress; }
    sigc::signal<void()>& signalLoadProgressChanged() { return m_loadProgressChanged; }

    void setDelegate(KVWebViewControllerDelegate* delegate) { m_delegate = delegate; }
    KVWebViewControllerDelegate* delegate() const { return m_delegate; }
    void setItem(KVTabViewItem* item) { m_item = item; }
    KVTabViewItem* item() const { return m_item; }

    void loadRequest(const std::string& url);
    const std::optional<std::string>& request() const { return m_request; }
    void setRequest(std::optional<std::string> url) { m_request = std::move(url); }
    void refresh();
    // A reload that asks the server again for everything, cached or not.
    void refreshIgnoringCache();
    void stop();
    // Whether the view shows our page for a load that failed before its page could be shown.
    bool showsLoadErrorPage() const { return m_loadErrors && m_loadErrors->showsErrorPage(); }
    void printWebView();

    double currentZoomFactor() const;
    void setCurrentZoomFactor(double factor);
    bool canZoomIn() const;
    bool canZoomOut() const;
    bool canResetZoom() const;
    void zoomIn();
    void zoomOut();
    void resetZoom();

    void updateTabInfo();
    void clearCache();
    void setUserAgent();
    void setMobileAgent();
    void setDesktopAgent();
    void agentClick(const std::string& agentName);
    // The agent a new tab starts with: the mobile one when the site asks for it, else the one last
    // chosen from the menu.
    void setNewTabUserAgent();

    // Shows a PDF file in a new tab; nothing for a file that is not a readable PDF.
    void openPDFInNewTabFilePath(const std::string& path);

    // Queues a file of this view's page (see KVWebViewDownloads).
    void downloadFileFromUrlDownloadUUID(const std::optional<std::string>& name, const std::string& url, const std::string& downloadUUID)
    {
        m_downloads->downloadFileFromUrlDownloadUUID(name, url, downloadUUID);
    }
    std::string pathToDownloadsFolder() const { return m_downloads->pathToDownloadsFolder(); }

    void goHome();
    void openUrl(const std::optional<std::string>& url);

    void toggleSpellingCheck();
    void loadFontForWebview(const KVFont& font);
    void refreshIntervalUpdated();
    void initializeContentBlocker(std::function<void()> ready);
    void addContentBlocker();
    void removeContentBlocker();
    bool refreshTimerRunning() const { return m_refreshTimer.connected(); }

    // The find bar's search of this view's page (the menu's Find commands and the bar's controls).
    KVWebViewSearch& search() { return m_search; }

    bool isRecentNewTab = false;
    bool isRecentNewWindow = false;
    bool abLoaded = false;
    std::string dockLabel;
    std::optional<std::string> sourceURL;

private:
    void viewDidLoad();
    void setup();
    void applyPopupSetting();
    void applyJavaScriptSetting();
    void applyDeleteKeySetting(std::optional<bool> dontSendToPreviousPage = std::nullopt);
    void startRefreshTimer();
    std::function<bool(const std::string& path)> openPDFHook();
    void setupContextMenuAndKeys();
    void showWebView();
    void hideProgress();
    void setLoadProgress(LoadProgress progress);
    // Gives the view the user's styles and scripts that match `url`.
    void loadUserContent(const std::string& url);

    void didStartProvisionalNavigation();
    void didCommitNavigation();
    void didFinishNavigation();
    void didFailNavigation(const std::string& description);
    void faviconChanged();
    void recordHistory();

    std::optional<std::string> navigationSourceURL() const override { return sourceURL; }
    bool navigationIsRecentNewTab() const override { return isRecentNewTab; }
    bool navigationIsRecentNewWindow() const override { return isRecentNewWindow; }
    void openInNewWebViewController(const std::string& url) override;
    void closeAfterSendingOut(bool closeTab, bool closeWindow) override;
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* createWebView(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void webViewDidClose(WebKitWebView* view, gpointer self);
    static void webProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    bool mayOpenPageWindow(KVPageWindowDecision::Outcome outcome, bool userGesture);
    template<class Payload, class Handler>
    void observeBroadcast(const KVBroadcast<Payload>& broadcast, Handler handler)
    {
        m_observations.push_back(KVNotificationCenter::defaultCenter().addObserver(broadcast, std::move(handler)));
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
    static void propertyChanged(GObject*, GParamSpec* property, gpointer self);

    const KVBrowsingServices& m_services;
    std::unique_ptr<KVWebView> m_webview;
    std::unique_ptr<KVNavigationPolicy> m_policy;
    std::unique_ptr<KVWebViewDownloads> m_downloads;
    std::unique_ptr<KVPageDialogs> m_pageDialogs;
    std::unique_ptr<KVLoadErrorView> m_loadErrors;
    std::unique_ptr<KVContextMenu> m_contextMenu;
    std::unique_ptr<KVDeleteKey> m_deleteKey;
    LoadProgress m_loadProgress;
    sigc::signal<void()> m_loadProgressChanged;
    KVWebViewControllerDelegate* m_delegate = nullptr;
    KVTabViewItem* m_item = nullptr;
    std::optional<std::string> m_request;
    // The name of the file this navigation shows in place; the tab's label while the page has no title.
    std::string m_fileLabel;
    bool m_committed = false;
    std::string m_shownUrl;
    bool m_historyPending = false;
    bool m_viewLoaded = false;
    // Set by the reload after a crash until a page finishes: a page that takes its process down
    // while loading is not loaded again and again.
    bool m_reloadingAfterCrash = false;
    sigc::connection m_refreshTimer;
    std::vector<KVNotificationCenter::Observation> m_observations;
    KVWeakFactory<KVWebViewController> m_weakFactory { this };
    std::vector<KVSignalConnection> m_viewConnections;
    KVGObjectRef<GCancellable> m_cancellable = KVGObjectRef<GCancellable>::adopt(g_cancellable_new());
    KVOwned<WebKitUserStyleSheet, webkit_user_style_sheet_unref> m_fontSheet;
    // Shared with the views this page opened without a click, which never reset it themselves.
    std::shared_ptr<KVPageWindowAllowance> m_windowAllowance = std::make_shared<KVPageWindowAllowance>();
    bool m_ownsWindowAllowance = true;
    KVWebViewSearch m_search { [this] { return m_webview.get(); } };
};
