#pragma once

class KVWebView;

// What the browsing views tell the autofill controller about the login form a view's page
// reported. The controller lives above the browsing layer; the start-up hands it to the views.
class KVLoginDataClient {
public:
    virtual ~KVLoginDataClient() = default;

    // The view loads a new request, reloads or goes away: the form it reported is gone.
    virtual void forgetLoginDataOfWebView(KVWebView& webView) = 0;
    // The view's page starts navigating, possibly because the form was submitted.
    virtual void webViewDidStartNavigation(KVWebView& webView) = 0;
};
