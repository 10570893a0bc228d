/*
 * Puts the user's style and script for an address into a web view's content manager, next to the
 * page scripts from KVScriptMessageHandler. The rules are looked up first, then compared with the
 * record kept on the manager, and only a difference leads to a rebuild. A style can also be run
 * directly in the page on show, which bypasses that record.
 */
#include "engine/page/KVUserScriptLoader.h"

#include "engine/browsing/KVWebView.h"
#include "engine/page/KVScriptMessageHandler.h"
#include "logic/page/KVStylesManager.h"

#include <glib.h>

namespace {

void addDocumentEndScript(WebKitUserContentManager* manager, const std::string& source)
{
    KVScriptMessageHandler::UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
    // The manager keeps its own reference, so ours can go with `script`.
    webkit_user_content_manager_add_script(manager, script.get());
}

constexpr const char* loadedContentKey = "sitewrap-user-content";

} // namespace

KVUserScriptLoader::UserContent KVUserScriptLoader::userContentFor(const std::string& url, const KVScriptsManager& styles,
                                                                   const KVScriptsManager& scripts)
{
    return { styles.findScriptFor(url), scripts.findScriptFor(url) };
}

void KVUserScriptLoader::loadUserScripts(WebKitUserContentManager* manager, const UserContent& content)
{
    if (!manager)
        return;
    auto* loaded = static_cast<UserContent*>(g_object_get_data(G_OBJECT(manager), loadedContentKey));
    // Only the user's style and script are compared; the page scripts are not read again while
    // these stay equal.
    if (loaded && *loaded == content)
        return;
    // This drops the page scripts too, so they have to be added again even when only the style
    // changed.
    webkit_user_content_manager_remove_all_scripts(manager);
    for (const auto& script : KVScriptMessageHandler::userScripts())
        webkit_user_content_manager_add_script(manager, script.get());
    if (content.css)
        addDocumentEndScript(manager, KVStylesManager::wrapCss(*content.css));
    if (content.script)
        addDocumentEndScript(manager, *content.script);
    // Storing the new record frees the old one, so `loaded` must not be used after this.
    g_object_set_data_full(G_OBJECT(manager), loadedContentKey, new UserContent(content),
                           [](gpointer data) { delete static_cast<UserContent*>(data); });
}

void KVUserScriptLoader::loadUserScripts(WebKitUserContentManager* manager, const std::string& url,
                                         const KVScriptsManager& styles, const KVScriptsManager& scripts)
{
    loadUserScripts(manager, userContentFor(url, styles, scripts));
}

void KVUserScriptLoader::loadCssToWebView(const std::optional<std::string>& css, WebKitWebView* webView)
{
    if (!css || !webView)
        return;
    KVWebView::evaluateJavaScript(webView, KVStylesManager::wrapCss(*css));
}
