#pragma once

#include <optional>
#include <string>
#include <webkit2/webkit2.h>

class KVScriptsManager;

// Rebuilds what a web view injects into its pages, and adds style sheets to the current page.
// The web view controller calls these; the only thing they remember, what a content manager
// was last given, is kept on the manager itself (a view opened by a page shares its opener's).
class KVUserScriptLoader {
public:
    // What the user's rules give a page, beside the page scripts every page gets.
    struct UserContent {
        std::optional<std::string> css;
        std::optional<std::string> script;
        bool operator==(const UserContent&) const = default;
    };
    static UserContent userContentFor(const std::string& url, const KVScriptsManager& styles, const KVScriptsManager& scripts);

    // Gives `manager`, in this order: the two page scripts (main frame, document start), the user
    // style wrapped as a script, and the user script (both main frame, document end), in place of
    // every user script it had. A manager that already holds exactly this content is left alone:
    // a rebuild is several messages to the web process, and a document that ends between them
    // would miss its scripts.
    static void loadUserScripts(WebKitUserContentManager* manager, const UserContent& content);
    static void loadUserScripts(WebKitUserContentManager* manager, const std::string& url, const KVScriptsManager& styles,
                                const KVScriptsManager& scripts);

    // Adds `css` to the page now showing in `webView`; nothing when there is none. Failures are
    // logged.
    static void loadCssToWebView(const std::optional<std::string>& css, WebKitWebView* webView);
};
