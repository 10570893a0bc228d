#pragma once

#include <optional>
#include <string>
#include <webkit2/webkit2.h>

class KVScriptsManager;

// Rebuilds what a web view injects into its pages, and adds style sheets to the current page.
// The web view controller calls these; they keep no state.
class KVUserScriptLoader {
public:
    // What the user's rules give a page, beside the page scripts every page gets; the style is
    // already wrapped as a script.
    struct UserContent {
        std::optional<std::string> style;
        std::optional<std::string> script;
        bool operator==(const UserContent&) const = default;
    };
    // The user style and user script of `url`; the shared stores choose unless others are given.
    static UserContent userContentFor(const std::string& url);
    static UserContent userContentFor(const std::string& url, const KVScriptsManager& styles, const KVScriptsManager& scripts);

    // Removes every user script of `manager`, then adds, in this order: the two page scripts
    // (main frame, document start), the user style wrapped as a script, and the user script (both
    // main frame, document end).
    static void loadUserScripts(WebKitUserContentManager* manager, const UserContent& content);
    static void loadUserScripts(WebKitUserContentManager* manager, const std::string& url, const KVScriptsManager& styles,
                                const KVScriptsManager& scripts);

    // Adds `css` to the page now showing in `webView`; nothing when there is none. Failures are
    // logged.
    static void loadCssToWebView(const std::optional<std::string>& css, WebKitWebView* webView);
};
