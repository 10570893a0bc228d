#include "page/KVScriptMessageHandler.h"

#include "browsing/KVGObjectRef.h"
#include "page/KVNotificationHandler.h"
#include "stores/KVAtomicFile.h"
#include "stores/KVBehaviorManager.h"
#include "stores/KVBundle.h"

#include <glib.h>

namespace {

// What one signal connection knows: the message name, and the web view the manager serves,
// held weakly so a message that arrives while the view goes away finds none.
struct MessageRoute {
    MessageRoute(const char* messageName, WebKitWebView* webView)
        : name(messageName)
    {
        g_weak_ref_init(&view, webView);
    }
    ~MessageRoute() { g_weak_ref_clear(&view); }

    std::string name;
    GWeakRef view;
};

// Registrations are marked on the manager itself, so a second call for it is refused and never
// doubles the deliveries.
constexpr const char* registeredKey = "sitewrap-script-message-handler";

std::optional<nlohmann::json> jsonFromResult(WebKitJavascriptResult* result)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value)
        return std::nullopt;
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_json(value, 0), g_free);
    // A value JSON cannot hold (a cycle) leaves an exception in the message's context; clear it.
    if (jsc_context_get_exception(jsc_value_get_context(value)))
        jsc_context_clear_exception(jsc_value_get_context(value));
    if (!text)
        return std::nullopt;
    nlohmann::json json = nlohmann::json::parse(text.get(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* route = static_cast<MessageRoute*>(data);
    auto webView = KVGObjectRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&route->view)));
    if (!webView)
        return;
    KVScriptMessageHandler::sharedHandler().userContentControllerDidReceiveScriptMessage(route->name, jsonFromResult(result),
                                                                                       webView.get());
}

void deleteRoute(gpointer data, GClosure*)
{
    delete static_cast<MessageRoute*>(data);
}

KVScriptMessageHandler::UserScript pageScript(const char* fileName)
{
    std::string path = KVBundle::mainBundle().resourcePath() + "/" + fileName;
    std::string error;
    auto source = KVAtomicFile::read(path, &error);
    if (!source) {
        g_warning("error:%s", error.c_str());
        source = "";
    }
    return KVScriptMessageHandler::UserScript(webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
}

} // namespace

KVScriptMessageHandler& KVScriptMessageHandler::sharedHandler()
{
    static KVScriptMessageHandler* handler = new KVScriptMessageHandler();
    return *handler;
}

std::vector<KVScriptMessageHandler::UserScript> KVScriptMessageHandler::userScripts()
{
    std::vector<UserScript> scripts;
    scripts.push_back(pageScript("KVAPIHelper.js"));
    scripts.push_back(pageScript("WebViewSearchExt.js"));
    return scripts;
}

void KVScriptMessageHandler::registerWithConfiguration(WebKitWebView* webView)
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView);
    if (!manager || g_object_get_data(G_OBJECT(manager), registeredKey))
        return;
    g_object_set_data(G_OBJECT(manager), registeredKey, GINT_TO_POINTER(1));

    for (const char* name : { notificationsMessageName, autoFillMessageName }) {
        // Connected before registering, as the engine asks, so no early message is lost; the
        // route is freed with the connection, at the latest when the manager goes.
        std::string signal = std::string("script-message-received::") + name;
        gulong handlerId = g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(onScriptMessage),
                                                 new MessageRoute(name, webView), deleteRoute, GConnectFlags(0));
        if (!webkit_user_content_manager_register_script_message_handler(manager, name)) {
            g_warning("error:the page message \"%s\" is taken by another handler", name);
            g_signal_handler_disconnect(manager, handlerId);
        }
    }
}

void KVScriptMessageHandler::userContentControllerDidReceiveScriptMessage(const std::string& name,
                                                                         const std::optional<nlohmann::json>& body,
                                                                         WebKitWebView* webView)
{
    if (name == notificationsMessageName) {
        if (!body) {
            g_message("notification ignored: the message is not a JSON value");
            return;
        }
        KVNotificationHandler::sharedHandler().handleNotificationWithParametersFor(*body, webView);
        return;
    }
    if (name == autoFillMessageName) {
        // Read at every message, so switching autofill off in the preferences acts at once.
        if (!KVBehaviorManager::sharedManager().autoFillandSavePassword())
            return;
        if (!body) {
            g_message("autofill message ignored: it is not a JSON value");
            return;
        }
        auto message = KVAutoFillMessage::fromMessageBody(*body);
        KVWebView* owner = KVWebView::fromWebView(webView);
        if (!message || !owner || !m_autoFillReceiver)
            return;
        // Text-only zoom leaves the layout, and with it the field positions, unscaled.
        WebKitSettings* settings = webkit_web_view_get_settings(webView);
        if (!settings || !webkit_settings_get_zoom_text_only(settings))
            message->scalePosition(webkit_web_view_get_zoom_level(webView));
        m_autoFillReceiver(*message, *owner);
    }
}
