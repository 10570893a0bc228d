#include "engine/browsing/KVWebViewController.h"

#include "engine/browsing/KVContentBlocker.h"
#include "engine/browsing/KVTabViewItem.h"
#include "engine/browsing/KVWebManager.h"
#include "engine/page/KVScriptMessageHandler.h"
#include "engine/page/KVUserScriptLoader.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/browsing/KVBrowsingDefaults.h"
#include "logic/browsing/KVPageWindowDecision.h"
#include "logic/browsing/KVPageZoom.h"
#include "logic/browsing/KVRefreshInterval.h"
#include "logic/browsing/KVTypedAddress.h"
#include "logic/browsing/KVUserAgents.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/page/KVStylesManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVShortcutManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "logic/stores/KVWebPageZoomManager.h"

#include <cmath>
#include <gdk/gdk.h>
#include <glibmm/main.h>

namespace {

WebKitUserContentManager* contentManagerOf(KVWebViewController& controller)
{
    return webkit_web_view_get_user_content_manager(controller.webview()->webView());
}

std::string spellingScript(bool enabled)
{
    const char* values = enabled ? R"("true", "off", "off", "true")" : R"("off", "off", "off", "false")";
    return std::string("(function() {\n"
                       "  const values = [") + values + "];\n"
        "  const names = [\"autocomplete\", \"autocorrect\", \"autocapitalize\", \"spellcheck\"];\n"
        "  for (const input of document.getElementsByTagName(\"input\"))\n"
        "    names.forEach((name, index) => input.setAttribute(name, values[index]));\n"
        "})();";
}

} // namespace

KVBrowsingServices::ContentBlocker KVWebViewController::sharedRuleList()
{
    KVBrowsingServices::ContentBlocker blocker;
    blocker.initializeContentBlocker = [](KVWebViewController& controller, std::function<void()> ready) {
        // The page loads once the list is in place, and also when it could not be compiled.
        KVContentBlocker::sharedBlocker().addContentBlocker(controller.webview()->webView(), controller.m_cancellable.get(),
                                                            [ready = std::move(ready)](bool) { ready(); });
    };
    blocker.addContentBlocker = [](KVWebViewController& controller) {
        auto alive = controller.m_weakFactory.weak();
        KVContentBlocker::sharedBlocker().addContentBlocker(controller.webview()->webView(), controller.m_cancellable.get(),
                                                            [&controller, alive](bool added) {
                                                                if (alive)
                                                                    controller.abLoaded = added;
                                                            });
    };
    blocker.removeContentBlocker = [](KVWebViewController& controller) {
        KVContentBlocker::sharedBlocker().removeContentBlocker(controller.webview()->webView());
        controller.abLoaded = false;
    };
    blocker.webProcessReplaced = [](KVWebViewController& controller) {
        KVContentBlocker::sharedBlocker().webProcessReplaced(controller.webview()->webView());
    };
    return blocker;
}

void KVWebViewController::loadUserContent(const std::string& url)
{
    KVUserScriptLoader::loadUserScripts(contentManagerOf(*this), url, m_services.stores.userStyles, m_services.stores.userScripts);
}

void KVWebViewController::initializeContentBlocker(std::function<void()> ready)
{
    if (m_services.contentBlocker.initializeContentBlocker)
        m_services.contentBlocker.initializeContentBlocker(*this, std::move(ready));
    else
        ready();
}

void KVWebViewController::addContentBlocker()
{
    if (m_services.contentBlocker.addContentBlocker)
        m_services.contentBlocker.addContentBlocker(*this);
}

void KVWebViewController::removeContentBlocker()
{
    if (m_services.contentBlocker.removeContentBlocker)
        m_services.contentBlocker.removeContentBlocker(*this);
}

KVWebViewController::KVWebViewController(const KVBrowsingServices& services)
    : m_services(services)
{
}

KVWebViewController::KVWebViewController(const KVBrowsingServices& services, std::unique_ptr<KVWebView> view)
    : m_services(services)
    , m_webview(std::move(view))
{
    // Opened only for the page's first address: if that goes to the system browser, the fresh tab
    // closes again.
    isRecentNewTab = true;
    setup();
}

KVWebViewController::~KVWebViewController()
{
    g_cancellable_cancel(m_cancellable.get());
    m_refreshTimer.disconnect();
    m_observations.clear();
    if (m_webview) {
        m_viewConnections.clear();
        // Stops the page and its media at once, even if the engine keeps the view a while longer.
        m_webview->loadHTMLString("<html/>");
    }
}

void KVWebViewController::loadView(WebKitWebView* shareProcessWith)
{
    if (!m_webview) {
        m_webview = shareProcessWith ? KVWebView::sharingProcessWith(shareProcessWith, m_services.loginDataClient)
                                     : std::make_unique<KVWebView>(m_services.stores.web.webContext(), m_services.loginDataClient);
        WebKitSettings* settings = m_webview->settings();
        // The swipe gesture keeps a full-window snapshot of every page left behind in this process
        // (over 3 MiB each, with no bound the engine lets us set), so a day of browsing grows the
        // program by hundreds of MiB. Back and forward stay on the keys, buttons and menus.
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        // Tabs share their window's web process, but each composited page brings its own GL
        // context, painting threads and tiles; emulated on the processor that is most of a tab.
        m_services.stores.web.applyPagePainting(settings);
        webkit_settings_set_enable_developer_extras(settings, KVBrowsingDefaults::developerExtras(m_services.stores.defaults));
        // Camera, microphone, media streams and media source extensions are available to pages.
        webkit_settings_set_enable_media_stream(settings, TRUE);
        webkit_settings_set_enable_mediasource(settings, TRUE);
        webkit_settings_set_enable_webrtc(settings, TRUE);
        m_services.stores.scripts.registerWithConfiguration(m_webview->webView());
        loadUserContent(m_webview->url());
        m_webview->widget().hide();
        setup();
        setCurrentZoomFactor(1.0);
    }

    if (!m_viewLoaded) {
        m_viewLoaded = true;
        viewDidLoad();
    }

    applyPopupSetting();
    applyJavaScriptSetting();
    webkit_settings_set_enable_fullscreen(m_webview->settings(), TRUE);
    applyDeleteKeySetting();
    m_webview->openAllLinksInCurrentTab = m_services.stores.behavior.openAllLinksInCurrentTab();
    setUserAgent();
    if (m_request)
        loadRequest(*m_request);
}

void KVWebViewController::applyPopupSetting()
{
    // The stored switch blocks pop-up windows: scripts may open windows on their own only when
    // blocking is off.
    webkit_settings_set_javascript_can_open_windows_automatically(m_webview->settings(),
                                                                  !m_services.stores.settings.blockPopupWindow());
}

void KVWebViewController::applyJavaScriptSetting()
{
    // The setting is about the page's own script. Switching the engine's script off altogether
    // would also stop the application's page scripts (in-page find, link lookup) and every script
    // the application evaluates, so the engine keeps its script on and drops the page's script
    // elements, handlers and javascript: links instead.
    webkit_settings_set_enable_javascript(m_webview->settings(), TRUE);
    webkit_settings_set_enable_javascript_markup(m_webview->settings(), m_services.stores.settings.enableJavaScript());
}

void KVWebViewController::applyDeleteKeySetting(std::optional<bool> dontSendToPreviousPage)
{
    bool value = dontSendToPreviousPage.value_or(m_services.stores.behavior.dontSendToPreviousPageOnDelete());
    m_webview->deleteKeyDisable = m_services.stores.settings.enableJavaScript() ? value : false;
}

void KVWebViewController::viewDidLoad()
{
    observeBroadcast(KVBroadcasts::changeUserAgent, [this](const KVUserAgentName& agent) { agentClick(agent.name); });
    observeBroadcast(KVBroadcasts::refreshFont, [this](const KVFontRefresh& change) {
        if (change.font) {
            loadFontForWebview(*change.font);
            return;
        }
        refresh();
    });
    observeBroadcast(KVBroadcasts::enableJavaScript, [this](const KVSettingSwitch&) {
        applyJavaScriptSetting();
        applyDeleteKeySetting();
    });
    observeBroadcast(KVBroadcasts::dontSendToPreviousPageOnDelete, [this](const KVSettingValue& change) {
        if (change.value)
            applyDeleteKeySetting(*change.value);
    });
    observeBroadcast(KVBroadcasts::openAllLinksInCurrentTab, [this](const KVSettingValue& change) {
        if (change.value)
            m_webview->openAllLinksInCurrentTab = *change.value;
    });
    observeBroadcast(KVBroadcasts::blockPopupWindow, [this](const KVSettingSwitch&) { applyPopupSetting(); });
    observeBroadcast(KVBroadcasts::hideProgressBar, [this](const KVSettingSwitch&) {
        setLoadProgress({ m_loadProgress.fraction, m_webview->isLoading() && !m_services.stores.settings.hideProgressBar() });
    });
    observeBroadcast(KVBroadcasts::blockAds, [this](const KVSettingSwitch&) {
        if (m_services.stores.settings.blockAds())
            addContentBlocker();
        else
            removeContentBlocker();
    });
    observeBroadcast(KVBroadcasts::requestDesktopVersion, [this] { setDesktopAgent(); });
    observeBroadcast(KVBroadcasts::requestMobileVersion, [this] { setMobileAgent(); });
    observeBroadcast(KVBroadcasts::refreshTimeIntervalChange, [this] { refreshIntervalUpdated(); });
}

void KVWebViewController::setup()
{
    WebKitWebView* view = m_webview->webView();
    for (const char* property : { "notify::estimated-load-progress", "notify::title", "notify::is-loading", "notify::favicon", "notify::uri" })
        m_viewConnections.emplace_back(view, property, G_CALLBACK(propertyChanged), this);
    m_viewConnections.emplace_back(view, "load-changed", G_CALLBACK(loadChanged), this);
    m_viewConnections.emplace_back(view, "decide-policy", G_CALLBACK(decidePolicy), this);
    m_viewConnections.emplace_back(view, "create", G_CALLBACK(createWebView), this);
    m_viewConnections.emplace_back(view, "close", G_CALLBACK(webViewDidClose), this);
    m_viewConnections.emplace_back(view, "web-process-terminated", G_CALLBACK(webProcessTerminated), this);
    const KVBrowsingServices::Stores& stores = m_services.stores;
    m_policy = std::make_unique<KVNavigationPolicy>(view, *this,
                                                    KVNavigationPolicy::Services { stores.whiteList, stores.behavior, stores.defaults, m_services.desktop });
    KVWebViewDownloads::Hooks downloadHooks;
    downloadHooks.setTabLabel = [this](const std::string& label) {
        m_fileLabel = label;
        if (m_item)
            m_item->setLabel(label);
    };
    downloadHooks.openPDF = openPDFHook();
    m_downloads = std::make_unique<KVWebViewDownloads>(*m_webview, m_services, std::move(downloadHooks));
    m_loadErrors = std::make_unique<KVLoadErrorView>(*m_webview);
    m_viewConnections.emplace_back(view, "load-failed", G_CALLBACK(loadFailed), this);
    m_pageDialogs = std::make_unique<KVPageDialogs>(view, m_services.questions);
    setupContextMenuAndKeys();

    setLoadProgress({ m_webview->estimatedProgress(), false });
}

std::function<bool(const std::string& path)> KVWebViewController::openPDFHook()
{
    // A finished file may come after this view has closed.
    return [this, alive = m_weakFactory.weak()](const std::string& path) {
        if (!alive)
            return false;
        openPDFInNewTabFilePath(path);
        return true;
    };
}

void KVWebViewController::setupContextMenuAndKeys()
{
    KVContextMenu::Hooks hooks;
    hooks.loadRequest = [this](const std::string& url) { loadRequest(url); };
    hooks.downloadFile = [this](const std::string& name, const std::string& url) {
        m_webview->downloadAfterWKDownloadCancelFromURL(url, name, KVWebViewDownloads::newDownloadUUID());
    };
    hooks.downloadsFolder = [this] { return pathToDownloadsFolder(); };
    hooks.openPDF = openPDFHook();
    m_contextMenu = std::make_unique<KVContextMenu>(*m_webview, m_services, std::move(hooks));
    m_deleteKey = std::make_unique<KVDeleteKey>(*m_webview);
}

void KVWebViewController::setLoadProgress(LoadProgress progress)
{
    m_loadProgress = progress;
    m_loadProgressChanged.emit();
}

void KVWebViewController::propertyChanged(GObject*, GParamSpec* property, gpointer self)
{
    auto* controller = static_cast<KVWebViewController*>(self);
    KVWebView& view = *controller->m_webview;
    std::string name = g_param_spec_get_name(property);
    if (name == "estimated-load-progress") {
        controller->setLoadProgress({ view.estimatedProgress(), controller->m_loadProgress.shown });
    } else if (name == "title") {
        // A file shown in place (an inline PDF) has no title of its own; its name stays the label.
        if (controller->m_item)
            controller->m_item->setLabel(view.title().empty() && !controller->m_fileLabel.empty() ? controller->m_fileLabel : view.title());
        if (controller->m_historyPending && !view.title().empty()) {
            controller->m_historyPending = false;
            controller->recordHistory();
        }
    } else if (name == "is-loading") {
        bool loading = view.isLoading();
        controller->setLoadProgress({ controller->m_loadProgress.fraction, loading && !controller->m_services.stores.settings.hideProgressBar() });
        if (controller->m_delegate)
            controller->m_delegate->webViewDidChangeLoadStatus(view, loading);
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::updateWindowBackgroundColor);
    } else if (name == "favicon") {
        controller->faviconChanged();
    } else if (name == "uri") {
        // While a load is provisional the address is its target's (and its redirects'), though
        // the page shown is still the old one.
        if (!view.isLoading() || controller->m_committed)
            controller->m_shownUrl = view.url();
        if (controller->m_delegate)
            controller->m_delegate->webViewDidChangeUrl(view, view.url());
        // A page that changes its address without loading (history.pushState, fragments) has
        // navigated within the document; a script-driven sign-in often ends that way.
        if (!view.isLoading()) {
            view.contextualMenuAction = KVWebView::noContextualMenuAction;
            view.didStartNavigation();
        }
    }
}

void KVWebViewController::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* controller = static_cast<KVWebViewController*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        controller->didStartProvisionalNavigation();
        break;
    case WEBKIT_LOAD_COMMITTED:
        controller->didCommitNavigation();
        break;
    case WEBKIT_LOAD_FINISHED:
        controller->m_reloadingAfterCrash = false;
        // A failed load finishes too; its failure handler has already run.
        if (controller->m_committed)
            controller->didFinishNavigation();
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    }
}

gboolean KVWebViewController::loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self)
{
    auto* controller = static_cast<KVWebViewController*>(self);
    // Before the commit nothing of the page is shown yet: our error page takes its place.
    if (event != WEBKIT_LOAD_COMMITTED || !controller->m_committed)
        return controller->m_loadErrors->loadFailedBeforeCommit(uri ? uri : "", error);
    controller->m_committed = false;
    controller->didFailNavigation(error ? error->message : "");
    return FALSE;
}

std::string KVWebViewController::shownUrl() const
{
    return m_shownUrl.empty() ? m_webview->url() : m_shownUrl;
}

void KVWebViewController::recordHistory()
{
    // The error page stands for a page that was never visited.
    if (showsLoadErrorPage())
        return;
    m_services.stores.history.addUrlWithNameForDate(m_webview->url(), m_webview->title(),
                                                             KVHistoryManager::dateString(std::chrono::system_clock::now()));
}

gboolean KVWebViewController::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto* controller = static_cast<KVWebViewController*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (controller->m_policy->decideResponse(response))
            return TRUE;
        // A small page can reach its end before the commit is even seen here, so its user content
        // goes out now, ahead of the answer that lets the document start (the address is final
        // here, after any redirect). The commit checks it once more for loads without a response.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response))
            controller->loadUserContent(KVNavigationPolicy::requestUri(webkit_response_policy_decision_get_request(response)));
        controller->m_downloads->decidePolicyForNavigationResponse(response);
        return TRUE;
    }
    return controller->m_policy->decidePolicy(decision, type);
}

GtkWidget* KVWebViewController::createWebView(WebKitWebView* view, WebKitNavigationAction* action, gpointer self)
{
    auto* controller = static_cast<KVWebViewController*>(self);
    KVWebView& requesting = *controller->m_webview;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    bool inWindow = GTK_IS_WINDOW(toplevel) && gtk_widget_is_toplevel(toplevel);
    auto input = KVNavigationPolicy::pageWindowInput(action, requesting.contextualMenuAction, requesting.openAllLinksInCurrentTab,
                                                     controller->m_delegate != nullptr, false, inWindow);
    auto decision = KVPageWindowDecision::decide(input);
    if (decision.resetActionCode)
        requesting.contextualMenuAction = KVWebView::noContextualMenuAction;
    bool userGesture = webkit_navigation_action_is_user_gesture(action);
    if (!controller->mayOpenPageWindow(decision.outcome, userGesture))
        return nullptr;

    const std::string& url = input.url;
    switch (decision.outcome) {
    case KVPageWindowDecision::Outcome::refuse:
    case KVPageWindowDecision::Outcome::nothing:
        return nullptr;
    case KVPageWindowDecision::Outcome::loadInCurrentTab: {
        // Not inside the engine's callback: the view is still answering it.
        auto alive = controller->m_weakFactory.weak();
        Glib::signal_idle().connect_once([controller, alive, url, page = decision.imagePage] {
            if (!alive)
                return;
            if (page)
                controller->m_webview->loadHTMLString(*page);
            else
                controller->loadRequest(url);
        });
        return nullptr;
    }
    case KVPageWindowDecision::Outcome::postOpenLinkInNewTab: {
        KVOpenLinkInNewTab request { decision.postedUrl, decision.postedIsHtml, decision.newViewActionCode,
                                     GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr };
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::openLinkInNewTab, request);
        return nullptr;
    }
    case KVPageWindowDecision::Outcome::newTab:
    case KVPageWindowDecision::Outcome::newWindow:
        break;
    }

    // The new view shares its opener's content and settings, and so its agent and page scripts.
    // Messages of both arrive on that one content manager; the bridge tells them apart by the
    // secret each view gives its pages.
    auto* created = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view));
    controller->m_services.stores.scripts.registerWithConfiguration(created);
    auto opened = std::make_unique<KVWebViewController>(controller->m_services, KVWebView::adopt(created, controller->m_services.loginDataClient));
    // What the page opened on its own counts against the opener's load, however deep the chain.
    if (!userGesture) {
        opened->m_windowAllowance = controller->m_windowAllowance;
        opened->m_ownsWindowAllowance = false;
    }
    opened->webview()->contextualMenuAction = decision.newViewActionCode;
    if (decision.imagePage) {
        KVWebViewController* raw = opened.get();
        auto alive = opened->m_weakFactory.weak();
        Glib::signal_idle().connect_once([raw, alive, page = *decision.imagePage] {
            if (alive)
                raw->m_webview->loadHTMLString(page);
        });
    }
    if (decision.outcome == KVPageWindowDecision::Outcome::newTab)
        controller->m_delegate->newTabWebViewController(std::move(opened));
    else
        controller->m_delegate->newWebViewConstroller(std::move(opened));
    return GTK_WIDGET(created);
}

bool KVWebViewController::mayOpenPageWindow(KVPageWindowDecision::Outcome outcome, bool userGesture)
{
    using Outcome = KVPageWindowDecision::Outcome;
    if (outcome != Outcome::newTab && outcome != Outcome::newWindow && outcome != Outcome::postOpenLinkInNewTab)
        return true;
    if (m_windowAllowance->mayOpen(userGesture))
        return true;
    if (m_windowAllowance->refused() == 1)
        g_message("a page asked for more than %u windows without a click or key: refused until it loads again",
                  KVPageWindowAllowance::maxWithoutUserGesture);
    return false;
}

void KVWebViewController::openPDFInNewTabFilePath(const std::string& path)
{
    auto bytes = KVPageWindowDecision::readPdfFile(path);
    if (!bytes || !m_delegate)
        return;
    auto opened = std::make_unique<KVWebViewController>(m_services);
    opened->isRecentNewTab = true;
    opened->loadView();
    KVGBytes data(g_bytes_new(bytes->data(), bytes->size()));
    KVGChars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri)
        return;
    // The application's own load of the file: the navigation rules show it in place.
    opened->m_policy->willLoadInMainFrame(uri.get());
    webkit_web_view_load_bytes(opened->webview()->webView(), data.get(), "application/pdf", nullptr, uri.get());
    m_delegate->newTabWebViewController(std::move(opened));
}

void KVWebViewController::webViewDidClose(WebKitWebView*, gpointer self)
{
    // The page closed its own window: it stops, and its tab shows nothing.
    static_cast<KVWebViewController*>(self)->m_webview->loadHTMLString("<html/>");
}

void KVWebViewController::webProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self)
{
    // Tabs share a web process, so one page's crash takes every page of that window with it; each
    // shows its page again rather than an empty view. The engine starts a new process for the load.
    auto* controller = static_cast<KVWebViewController*>(self);
    if (controller->m_reloadingAfterCrash || !webkit_web_view_get_uri(view)) {
        g_message("the web process of a view ended (reason %d) before its page loaded again; the view stays empty",
                  static_cast<int>(reason));
        return;
    }
    g_message("the web process of a view ended (reason %d); its page loads again", static_cast<int>(reason));
    controller->m_reloadingAfterCrash = true;
    // Not inside the engine's own handling of the ended process.
    auto alive = controller->m_weakFactory.weak();
    Glib::signal_idle().connect_once([controller, alive] {
        if (!alive)
            return;
        controller->refresh();
        // Told once the new process is starting for the reload, so that it is there to be told.
        if (controller->m_services.contentBlocker.webProcessReplaced)
            controller->m_services.contentBlocker.webProcessReplaced(*controller);
    });
}

void KVWebViewController::openInNewWebViewController(const std::string& url)
{
    auto controller = std::make_unique<KVWebViewController>(m_services);
    controller->setRequest(url);
    controller->isRecentNewWindow = true;
    controller->loadView();
    if (m_delegate)
        m_delegate->newWebViewConstroller(std::move(controller));
}

void KVWebViewController::closeAfterSendingOut(bool closeTab, bool closeWindow)
{
    if (m_delegate)
        m_delegate->webViewControllerWasSentOut(*this, closeTab, closeWindow);
}

void KVWebViewController::didStartProvisionalNavigation()
{
    m_committed = false;
    m_historyPending = false;
    m_fileLabel.clear();
    m_webview->contextualMenuAction = KVWebView::noContextualMenuAction;
    sourceURL = m_webview->url();
    setLoadProgress({ m_loadProgress.fraction, !m_services.stores.settings.hideProgressBar() });
    if (m_delegate)
        m_delegate->webViewDidBeignLoadUrl(*m_webview, m_webview->url());
    m_webview->didStartNavigation();
}

void KVWebViewController::didCommitNavigation()
{
    m_committed = true;
    m_shownUrl = m_webview->url();
    if (m_ownsWindowAllowance) {
        if (uint64_t refused = m_windowAllowance->refused())
            g_message("%" G_GUINT64_FORMAT " windows a page asked for without a click or key were refused", refused);
        m_windowAllowance->pageCommitted();
    }
    startRefreshTimer();
    loadUserContent(m_webview->url());
    if (const auto& font = m_services.stores.settings.standardFont())
        loadFontForWebview(*font);
    setCurrentZoomFactor(m_services.stores.zoom.zoomValue().value_or(1.0));
    // The engine reports no first paint; the committed page replaces the old one from here on.
    showWebView();
}

void KVWebViewController::didFinishNavigation()
{
    m_committed = false;
    showWebView();
    sourceURL.reset();
    hideProgress();
    updateTabInfo();
    m_search.pageLoaded();
    // The engine may report the title a moment after the load: the visit is then recorded when
    // the title arrives.
    m_historyPending = m_webview->title().empty();
    recordHistory();
    if (m_item && m_item->label() != newTabLabel)
        isRecentNewTab = false;
    if (m_delegate)
        m_delegate->webViewDidEndLoadUrl(*m_webview, m_webview->url());
    toggleSpellingCheck();
}

void KVWebViewController::didFailNavigation(const std::string& description)
{
    m_webview->contextualMenuAction = KVWebView::noContextualMenuAction;
    showWebView();
    g_warning("%s", description.c_str());
    sourceURL.reset();
    hideProgress();
}

void KVWebViewController::showWebView()
{
    m_webview->widget().show();
}

void KVWebViewController::hideProgress()
{
    setLoadProgress({ m_loadProgress.fraction, false });
}

void KVWebViewController::faviconChanged()
{
    cairo_surface_t* surface = webkit_web_view_get_favicon(m_webview->webView());
    if (!surface || !m_item)
        return;
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0)
        return;
    if (GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height))
        m_item->setIcon(Glib::wrap(icon));
}

void KVWebViewController::loadRequest(const std::string& url)
{
    if (!abLoaded && m_services.stores.settings.blockAds()) {
        m_request = url;
        auto alive = m_weakFactory.weak();
        initializeContentBlocker([this, alive] {
            if (!alive)
                return;
            abLoaded = true;
            if (auto held = std::exchange(m_request, std::nullopt))
                loadRequest(*held);
        });
        return;
    }
    // The engine does not say which frame a navigation is for; this one is the main frame's.
    m_policy->willLoadInMainFrame(url);
    m_webview->loadRequest(url);
    m_request.reset();
}

void KVWebViewController::refresh()
{
    m_webview->forgetLoginData();
    webkit_web_view_reload(m_webview->webView());
}

void KVWebViewController::refreshIgnoringCache()
{
    m_webview->forgetLoginData();
    webkit_web_view_reload_bypass_cache(m_webview->webView());
}

void KVWebViewController::stop()
{
    webkit_web_view_stop_loading(m_webview->webView());
}

void KVWebViewController::printWebView()
{
    KVGObjectRef<WebKitPrintOperation> operation = KVGObjectRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(m_webview->webView()));
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_webview->webView()));
    webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
}

double KVWebViewController::currentZoomFactor() const
{
    return webkit_web_view_get_zoom_level(m_webview->webView());
}

void KVWebViewController::setCurrentZoomFactor(double factor)
{
    webkit_web_view_set_zoom_level(m_webview->webView(), factor);
}

bool KVWebViewController::canZoomIn() const { return KVPageZoom::canZoomIn(currentZoomFactor()); }
bool KVWebViewController::canZoomOut() const { return KVPageZoom::canZoomOut(currentZoomFactor()); }
bool KVWebViewController::canResetZoom() const { return KVPageZoom::canResetZoom(currentZoomFactor()); }

namespace {
void storeZoom(KVWebPageZoomManager& zoom, double factor)
{
    zoom.setZoomValue(factor);
    zoom.save();
}
} // namespace

void KVWebViewController::zoomIn()
{
    if (!canZoomIn())
        return;
    setCurrentZoomFactor(KVPageZoom::zoomedIn(currentZoomFactor()));
    storeZoom(m_services.stores.zoom, currentZoomFactor());
}

void KVWebViewController::zoomOut()
{
    if (!canZoomOut())
        return;
    setCurrentZoomFactor(KVPageZoom::zoomedOut(currentZoomFactor()));
    storeZoom(m_services.stores.zoom, currentZoomFactor());
}

void KVWebViewController::resetZoom()
{
    if (!canResetZoom())
        return;
    setCurrentZoomFactor(1.0);
    storeZoom(m_services.stores.zoom, 1.0);
}

void KVWebViewController::updateTabInfo()
{
    std::string title = m_webview->title();
    if (!title.empty() && m_item)
        m_item->setLabel(title);
}

void KVWebViewController::clearCache()
{
    m_services.stores.web.clearCache();
}

void KVWebViewController::setUserAgent()
{
    if (!m_services.stores.behavior.mobileVersion())
        return;
    m_webview->setCustomUserAgent(m_services.stores.web.userAgentNamed(KVUserAgents::iPhone));
    clearCache();
}

void KVWebViewController::setMobileAgent()
{
    m_webview->setCustomUserAgent(m_services.stores.web.userAgentNamed(KVUserAgents::iPhone));
    refresh();
}

void KVWebViewController::setDesktopAgent()
{
    m_webview->setCustomUserAgent(m_services.stores.web.userAgentNamed(KVUserAgents::safariMac));
    refresh();
}

void KVWebViewController::agentClick(const std::string& agentName)
{
    std::string agent = m_services.stores.web.userAgentNamed(agentName);
    // The cache holds what the servers sent this agent, still right while it stays. Start-up names
    // the agent in use to every page, and the first page is already loading by then.
    if (!agent.empty() && agent == m_webview->customUserAgent())
        return;
    m_webview->setCustomUserAgent(agent);
    clearCache();
}

void KVWebViewController::setNewTabUserAgent()
{
    std::string name = KVUserAgents::agentNameForNewView(m_services.stores.behavior.mobileVersion(),
                                                         m_services.stores.defaults.stringForKey(KVUserAgents::lastUserAgentDefaultsKey));
    m_webview->setCustomUserAgent(m_services.stores.web.userAgentNamed(name));
}

void KVWebViewController::goHome()
{
    auto& settings = m_services.stores.settings;
    if (auto home = KVTypedAddress::homeUrl(settings.openEmptyPage(), settings.getMainUrl()))
        loadRequest(*home);
}

void KVWebViewController::openUrl(const std::optional<std::string>& text)
{
    if (!text)
        return;
    auto url = KVTypedAddress::urlToLoad(*text, m_services.stores.shortcuts,
                                         KVBrowsingDefaults::searchEngineHost(m_services.stores.defaults));
    if (!url)
        return;
    dockLabel.clear();
    loadRequest(*url);
}

void KVWebViewController::startRefreshTimer()
{
    m_refreshTimer.disconnect();
    auto milliseconds = KVRefreshInterval::timerMilliseconds(m_services.stores.settings.refreshTimeInterval());
    if (!milliseconds)
        return;
    m_refreshTimer = Glib::signal_timeout().connect([this] {
        refresh();
        return true;
    }, *milliseconds);
}

void KVWebViewController::refreshIntervalUpdated()
{
    startRefreshTimer();
}

void KVWebViewController::toggleSpellingCheck()
{
    m_webview->evaluateJavaScript(spellingScript(m_services.stores.behavior.grammerAndSpellCheckEnabled()));
}

void KVWebViewController::loadFontForWebview(const KVFont& font)
{
    char size[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(size, sizeof size, "%f", font.pointSize);
    std::string css = "h1, h2, h3, p, a {\nfont-family: " + font.familyName + ";\nfont-size: " + size + "px;\n}";
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_webview->webView());
    // One page font at a time: the sheet of an earlier font goes first.
    if (m_fontSheet)
        webkit_user_content_manager_remove_style_sheet(content, m_fontSheet.get());
    m_fontSheet.reset(webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(content, m_fontSheet.get());
}
