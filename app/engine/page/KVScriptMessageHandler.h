#pragma once

#include "engine/browsing/KVWebView.h"
#include "logic/page/KVAutoFillMessage.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

// Where pages talk to the application: supplies the two page scripts and receives their
// "notifications" and "autoFill" messages on each web view's user content manager, then hands
// them on. One shared instance serves every web view; it keeps no state of its own beyond the
// autofill receiver.
class KVScriptMessageHandler {
public:
    static constexpr const char* notificationsMessageName = "notifications";
    static constexpr const char* autoFillMessageName = "autoFill";

    struct UserScriptUnref {
        void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
    };
    using UserScript = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

    // Gets every valid "autoFill" message of our own views while autofill is switched on in the
    // behaviour settings, its position already in the web view's coordinates.
    using AutoFillReceiver = std::function<void(const KVAutoFillMessage&, KVWebView&)>;

    static KVScriptMessageHandler& sharedHandler();

    // The page scripts KVAPIHelper.js and WebViewSearchExt.js, read from the resources on every
    // call, for the main frame at document start. A script that cannot be read is empty.
    static std::vector<UserScript> userScripts();

    // Receives this view's page messages from now on. The view's user content manager is its
    // configuration; a view that shares another's manager (a window a page opened) is added to
    // it, and registering the same view again changes nothing. Each new document of the view is
    // given the view's secret, and only messages carrying it are taken as the view's.
    void registerWithConfiguration(WebKitWebView* webView);

    // The secret the page scripts of `webView` put into every message, made on first use and kept
    // with the view. Never logged.
    static std::string pageSecret(WebKitWebView* webView);

    // Routes one message: "notifications" to the notification handler, "autoFill" to the autofill
    // receiver only while autofill is on; any other name is dropped. The bridge hands on only
    // bodies that came within the bounds and with a view's secret; none stands for no body.
    void userContentControllerDidReceiveScriptMessage(const std::string& name, const std::optional<nlohmann::json>& body,
                                                      WebKitWebView* webView);

    void setAutoFillReceiver(AutoFillReceiver receiver) { m_autoFillReceiver = std::move(receiver); }

private:
    KVScriptMessageHandler() = default;

    AutoFillReceiver m_autoFillReceiver;
};
