#pragma once

#include "browsing/KVGObjectRef.h"

#include <functional>
#include <gtkmm/widget.h>
#include <string>
#include <webkit2/webkit2.h>

// One page view. The engine's view has no C++ wrapper of its own; this keeps a strong reference
// to it, hands the toolkit a widget to place, and carries the per-view state the browsing code
// shares (the context-menu action behind the next page-opened window, the Delete-key rule).
class KVWebView {
public:
    static constexpr long noContextualMenuAction = -1;

    explicit KVWebView(WebKitWebContext* context);
    // A view the engine made for a page's window, sharing its opener's content and settings.
    static std::unique_ptr<KVWebView> adopt(WebKitWebView* view);
    ~KVWebView();

    KVWebView(const KVWebView&) = delete;
    KVWebView& operator=(const KVWebView&) = delete;

    // Called before every load the view starts itself, so saved login data of the old page is
    // forgotten (the autofill controller installs it).
    static void setLoginDataForgetter(std::function<void(KVWebView&)> forgetter);
    void forgetLoginData();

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

    long contextualMenuAction = noContextualMenuAction;
    bool needToDownload = false;
    bool deleteKeyDisable = false;
    bool openAllLinksInCurrentTab = false;

private:
    explicit KVWebView(KVGObjectRef<WebKitWebView> view);

    KVGObjectRef<WebKitWebView> m_view;
    Gtk::Widget* m_widget = nullptr;
};
