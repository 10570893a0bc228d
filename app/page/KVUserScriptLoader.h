#pragma once

#include <optional>
#include <string>
#include <webkit2/webkit2.h>

class KVScriptsManager;

// Rebuilds what a web view injects into its pages, and adds style sheets to the current page.
// The web view controller calls these; they keep no state.
class KVUserScriptLoader {
public:
    // Removes every user script of `manager`, then adds, in this order: the two page scripts
    // (main frame, document start), the user style of `url` wrapped as a script, and the user
    // script of `url` (both main frame, document end). The shared stores choose.
    static void loadUserScripts(WebKitUserContentManager* manager, const std::string& url);
    static void loadUserScripts(WebKitUserContentManager* manager, const std::string& url, const KVScriptsManager& styles,
                                const KVScriptsManager& scripts);

    // Adds `css` to the page now showing in `webView`; nothing when there is none. Failures are
    // logged.
    static void loadCssToWebView(const std::optional<std::string>& css, WebKitWebView* webView);
};
