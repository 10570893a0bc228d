/*
 * Chooses the style and script that match a page's URL and installs them in a WebKit content
 * manager. The lookup yields a UserContent, with the CSS already wrapped as JavaScript, and the
 * loader then rebuilds the manager's script list from it. A separate path runs wrapped CSS
 * directly in a web view.
 */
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
    // The manager takes its own reference, so the local one can be dropped on return.
    webkit_user_content_manager_add_script(manager, script.get());
}

} // namespace

KVUserScriptLoader::UserContent KVUserScriptLoader::userContentFor(const std::string& url)
{
    return userContentFor(url, KVStylesManager::sharedManager(), KVScriptsManager::sharedManager());
}

KVUserScriptLoader::UserContent KVUserScriptLoader::userContentFor(const std::string& url, const KVScriptsManager& styles,
                                                                   const KVScriptsManager& scripts)
{
    UserContent content;
    if (auto css = styles.findScriptFor(url))
        content.style = KVStylesManager::wrapCss(*css);
    content.script = scripts.findScriptFor(url);
    return content;
}

void KVUserScriptLoader::loadUserScripts(WebKitUserContentManager* manager, const UserContent& content)
{
    if (!manager)
        return;
    // Clearing first keeps the previous URL's style and script from piling up. It also removes the
    // built-in page scripts, which is why they are added again on every call.
    webkit_user_content_manager_remove_all_scripts(manager);
    for (const auto& script : KVScriptMessageHandler::userScripts())
        webkit_user_content_manager_add_script(manager, script.get());
    if (content.style)
        addDocumentEndScript(manager, *content.style);
    if (content.script)
        addDocumentEndScript(manager, *content.script);
}

void KVUserScriptLoader::loadUserScripts(WebKitUserContentManager* manager, const std::string& url,
                                         const KVScriptsManager& styles, const KVScriptsManager& scripts)
{
    loadUserScripts(manager, userContentFor(url, styles, scripts));
}

void KVUserScriptLoader::loadCssToWebView(const std::optional<std::string>& css, WebKitWebView* webView)
{
    // Only an absent style is skipped; an empty one is still wrapped and evaluated.
    if (!css || !webView)
        return;
    KVWebView::evaluateJavaScript(webView, KVStylesManager::wrapCss(*css));
}
