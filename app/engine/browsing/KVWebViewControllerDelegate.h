#pragma once

#include <memory>
#include <string>

class KVWebView;
class KVWebViewController;

// What a browsing view tells the tab controller that holds it. Every operation is optional.
class KVWebViewControllerDelegate {
public:
    virtual ~KVWebViewControllerDelegate() = default;

    // A controller was made for a page's new window or a Ctrl-click; the delegate takes it over.
    // Spelling kept on purpose: the callers know the method by this name.
    virtual void newWebViewConstroller(std::unique_ptr<KVWebViewController>) { }
    virtual void newTabWebViewController(std::unique_ptr<KVWebViewController>) { }
    // Spelling kept on purpose: the callers know the method by this name.
    virtual void webViewDidBeignLoadUrl(KVWebView&, const std::string& /*url*/) { }
    virtual void webViewDidEndLoadUrl(KVWebView&, const std::string& /*url*/) { }
    // The view's address changed: a load started, a redirect, the commit of a page a script or a
    // link asked for, a history step, a change within the document.
    virtual void webViewDidChangeUrl(KVWebView&, const std::string& /*url*/) { }
    virtual void webViewDidChangeLoadStatus(KVWebView&, bool /*loading*/) { }
    // The view's page went to another application from a tab or window opened only for it: what
    // was opened for nothing closes. The controller may be gone when this returns.
    virtual void webViewControllerWasSentOut(KVWebViewController&, bool /*closeTab*/, bool /*closeWindow*/) { }
};
