#include "page/KVUserScriptLoader.h"

#include "browsing/KVWebView.h"
#include "page/KVScriptMessageHandler.h"
#include "page/KVStylesManager.h"

#include <glib.h>

namespace {

void addDocumentEndScript(WebKitUserContentManager* manager, const std::string& source)
{
    KVScriptMessageHandler::UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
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
    KVWebView::evaluateJavaScript(webView, KVStylesManager::wrapCss(*css));
}
