#include "engine/page/KVScriptMessageHandler.h"

#include "engine/page/KVNotificationHandler.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVGWeakRef.h"
#include "logic/base/KVSignalConnection.h"
#include "logic/page/KVPageMessage.h"
#include "logic/page/KVScriptString.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBundle.h"

#include <glib.h>
#include <variant>

namespace {

// Every view registered on one manager: a view, and the windows its pages opened, which the
// engine gives the same manager. Held weakly, so a message that arrives while a view goes away
// finds none.
using Senders = std::vector<std::unique_ptr<KVGWeakRef<WebKitWebView>>>;

// Kept on the manager itself, so a second registration never doubles the deliveries.
constexpr const char* sendersKey = "sitewrap-script-message-handler";
constexpr const char* secretKey = "sitewrap-page-secret";

// The message as JSON text, as the page sent it; none when it has no JSON form.
std::optional<std::string> jsonTextOf(WebKitJavascriptResult* result)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value)
        return std::nullopt;
    KVGChars text(jsc_value_to_json(value, 0));
    // A value JSON cannot hold (a cycle) leaves an exception in the message's context; clear it.
    if (jsc_context_get_exception(jsc_value_get_context(value)))
        jsc_context_clear_exception(jsc_value_get_context(value));
    if (!text)
        return std::nullopt;
    return std::string(text.get());
}

void onScriptMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    const auto* name = static_cast<const std::string*>(data);
    auto* senders = static_cast<Senders*>(g_object_get_data(G_OBJECT(manager), sendersKey));
    if (!senders)
        return;
    std::vector<KVGObjectRef<WebKitWebView>> views;
    std::vector<std::string> secrets;
    for (auto& sender : *senders) {
        if (auto view = sender->get()) {
            secrets.push_back(KVScriptMessageHandler::pageSecret(view.get()));
            views.push_back(std::move(view));
        }
    }
    std::variant<KVPageMessage::Opened, KVPageMessage::Refusal> opened = KVPageMessage::Refusal::unreadable;
    if (auto text = jsonTextOf(result))
        opened = KVPageMessage::open(*text, secrets);
    if (auto* refusal = std::get_if<KVPageMessage::Refusal>(&opened)) {
        // By name only: what the page sent may be anything, a password included. A frame that
        // posts without end would fill the log, so after the first few only every thousandth is
        // told, with the count.
        static unsigned long refused = 0;
        if (++refused <= 20 || refused % 1000 == 0)
            g_message("page message \"%s\" refused (%lu so far): %s", name->c_str(), refused, KVPageMessage::describe(*refusal));
        return;
    }
    auto& message = std::get<KVPageMessage::Opened>(opened);
    KVScriptMessageHandler::sharedHandler().userContentControllerDidReceiveScriptMessage(*name, std::move(message.body),
                                                                                       views[message.sender].get());
}

// Each new document of the view learns the view's secret from the application, not from its
// user scripts: those belong to the manager, which a page-opened window shares with its opener.
// The page scripts take the first secret they are given and hold messages until then, so giving
// it again at the end of the load changes nothing for a document that already has it.
void givePageItsSecret(WebKitWebView* webView, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
        return;
    std::string script = "window.kvAPIHelper && kvAPIHelper.connect("
        + KVScriptString::literal(KVScriptMessageHandler::pageSecret(webView)) + ")";
    // A page without the page scripts (or without script at all) has nothing to answer.
    webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void deleteName(gpointer data, GClosure*)
{
    delete static_cast<std::string*>(data);
}

KVScriptMessageHandler::UserScript pageScript(const char* fileName)
{
    std::string path = KVBundle::mainBundle().resourcePath() + "/" + fileName;
    auto source = KVAtomicFile::read(path);
    if (!source) {
        g_warning("error:%s", source.error().description.c_str());
        source = std::string();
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

std::string KVScriptMessageHandler::pageSecret(WebKitWebView* webView)
{
    if (!webView)
        return {};
    auto* secret = static_cast<std::string*>(g_object_get_data(G_OBJECT(webView), secretKey));
    if (!secret) {
        secret = new std::string(KVPageMessage::newSecret());
        g_object_set_data_full(G_OBJECT(webView), secretKey, secret, [](gpointer data) { delete static_cast<std::string*>(data); });
    }
    return *secret;
}

void KVScriptMessageHandler::registerWithConfiguration(WebKitWebView* webView)
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView);
    if (!manager)
        return;
    auto* senders = static_cast<Senders*>(g_object_get_data(G_OBJECT(manager), sendersKey));
    if (!senders) {
        senders = new Senders();
        g_object_set_data_full(G_OBJECT(manager), sendersKey, senders, [](gpointer data) { delete static_cast<Senders*>(data); });
        for (const char* name : { notificationsMessageName, autoFillMessageName }) {
            // Connected before registering, as the engine asks, so no early message is lost; the
            // name is freed with the connection, at the latest when the manager goes.
            std::string signal = std::string("script-message-received::") + name;
            KVSignalConnection connection(manager, signal.c_str(), G_CALLBACK(onScriptMessage), new std::string(name), deleteName);
            if (webkit_user_content_manager_register_script_message_handler(manager, name))
                connection.release();
            else
                g_warning("error:the page message \"%s\" is taken by another handler", name);
        }
    }

    std::erase_if(*senders, [](const auto& sender) { return !sender->get(); });
    for (auto& sender : *senders) {
        if (sender->get().get() == webView)
            return;
    }
    senders->push_back(std::make_unique<KVGWeakRef<WebKitWebView>>(webView));
    g_signal_connect(webView, "load-changed", G_CALLBACK(givePageItsSecret), nullptr);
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
