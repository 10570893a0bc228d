#include "page/KVUserScriptLoader.h"

#include "browsing/KVGObjectRef.h"
#include "page/KVScriptMessageHandler.h"
#include "page/KVStylesManager.h"

#include <glib.h>
#include <memory>

namespace {

void addDocumentEndScript(WebKitUserContentManager* manager, const std::string& source)
{
    KVScriptMessageHandler::UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

void cssEvaluated(GObject* source, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    auto value = KVGObjectRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
    std::unique_ptr<GError, decltype(&g_error_free)> ownedError(error, g_error_free);
    if (ownedError)
        g_warning("error: %s", ownedError->message);
}

} // namespace

void KVUserScriptLoader::loadUserScripts(WebKitUserContentManager* manager, const std::string& url)
{
    loadUserScripts(manager, url, KVStylesManager::sharedManager(), KVScriptsManager::sharedManager());
}

void KVUserScriptLoader::loadUserScripts(WebKitUserContentManager* manager, const std::string& url,
                                         const KVScriptsManager& styles, const KVScriptsManager& scripts)
{
    if (!manager)
        return;
    webkit_user_content_manager_remove_all_scripts(manager);
    for (const auto& script : KVScriptMessageHandler::userScripts())
        webkit_user_content_manager_add_script(manager, script.get());
    if (auto css = styles.findScriptFor(url))
        addDocumentEndScript(manager, KVStylesManager::wrapCss(*css));
    if (auto script = scripts.findScriptFor(url))
        addDocumentEndScript(manager, *script);
}

void KVUserScriptLoader::loadCssToWebView(const std::optional<std::string>& css, WebKitWebView* webView)
{
    if (!css || !webView)
        return;
    std::string script = KVStylesManager::wrapCss(*css);
    // The callback needs nothing but the view, which the engine keeps alive until it answers.
    webkit_web_view_evaluate_javascript(webView, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, cssEvaluated, nullptr);
}
