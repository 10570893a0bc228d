#pragma once

#include "logic/base/KVSignalConnection.h"
#include "logic/browsing/KVNavigationDecision.h"
#include "logic/browsing/KVPageWindowDecision.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <webkit2/webkit2.h>

class KVBehaviorManager;
class KVUserDefaults;
class KVUserQuestions;
class KVWhiteListManager;

// The engine side of the navigation rules for one browsing view: it turns the engine's policy
// decisions into the plain inputs of KVNavigationDecision, answers the engine, and carries out
// what the decision asks for (the question for another application, a new view, the default
// browser, closing a tab or window that was opened only to be sent out).
class KVNavigationPolicy {
public:
    // What the policy needs of the browsing view it serves; the web view controller implements it.
    class Client {
    public:
        virtual ~Client() = default;
        virtual std::optional<std::string> navigationSourceURL() const = 0;
        virtual bool navigationIsRecentNewTab() const = 0;
        virtual bool navigationIsRecentNewWindow() const = 0;
        // A Ctrl-click: a new browsing view that loads `url`, handed to the delegate as a new window.
        virtual void openInNewWebViewController(const std::string& url) = 0;
        // A page sent out from a fresh tab or window leaves nothing empty behind: the application
        // delegate's closeTab with this controller's tab item when `closeTab`, then the top main
        // window closed like by its close button when `closeWindow`. Called last: the policy is not
        // touched again afterwards, so the client may be destroyed inside it.
        virtual void closeAfterSendingOut(bool closeTab, bool closeWindow) = 0;
    };

    // What the desktop offers. The system's reaches it through Gio::AppInfo and asks the user
    // through the shell's questions; tests hand in doubles instead.
    struct Desktop {
        // The display name of the application that opens `url`, or none.
        std::function<std::optional<std::string>(const std::string& url)> applicationNameForUrl;
        // In the background, this application takes the focus back once the browser has it.
        std::function<void(const std::string& url, bool inBackground)> openInDefaultBrowser;
        std::function<void(const std::string& url)> openWithDefaultApplication;
        // Asks on the view's window; calls `open` only when the user answers "Open".
        std::function<void(WebKitWebView* view, const std::string& applicationName, std::function<void()> open)> askToOpen;
    };
    // Without `questions` (no shell to show them) nothing is asked, so nothing opens, and the focus
    // stays with the program a page was sent to.
    static Desktop systemDesktop(KVUserQuestions* questions);

    // Where the policy reads its settings and what it acts through; all of it outlives the policy.
    struct Services {
        const KVWhiteListManager& whiteList;
        const KVBehaviorManager& behavior;
        const KVUserDefaults& defaults;
        const Desktop& desktop;
    };

    KVNavigationPolicy(WebKitWebView* view, Client& client, Services services);
    ~KVNavigationPolicy();

    // Every web process of `context` loads the extension from `extensionsFolder` and starts with the
    // list as it is then; each view's policy tells its page of later changes.
    static void prepareWebProcesses(WebKitWebContext* context, const KVWhiteListManager& whiteList, const std::string& extensionsFolder);

    KVNavigationPolicy(const KVNavigationPolicy&) = delete;
    KVNavigationPolicy& operator=(const KVNavigationPolicy&) = delete;

    // The controller is about to load `url` into its own view: that navigation targets the main
    // frame, which the engine does not say.
    void willLoadInMainFrame(const std::string& url);

    // Navigation and new-window decisions; false for every other kind, which the caller handles.
    bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    // A response of a navigation whose frame was unknown when the allow-list refused it: true when
    // it turned out to be the main frame's document and was sent out (the response is ignored).
    bool decideResponse(WebKitResponsePolicyDecision* decision);

    // True when the allow-list refused `url` and it was handed to the default browser.
    bool openURLIfAllowed(const std::string& url);

    // The engine's view of a page's request for a new window, as plain inputs.
    static KVPageWindowDecision::Input pageWindowInput(WebKitNavigationAction* action, long contextualMenuAction,
                                                       bool openAllLinksInCurrentTab, bool hasDelegate,
                                                       bool hasLastCauseUIElement, bool requestingViewInWindow);
    static KVNavigationType navigationTypeOf(WebKitNavigationType type);
    // The address a request names; "" when it names none.
    static std::string requestUri(WebKitURIRequest* request);

private:
    KVNavigationDecision::Input inputFor(const std::string& url) const;
    // The page's web process refuses with the list it was last given: a list changed since then is
    // sent before the navigation is answered, so it reaches the page ahead of the request.
    void sendAllowListIfChanged();
    static gboolean userMessageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    // The web process stopped a top-level request to `url`: it goes out as a refused link would.
    void handOutRefusedRequest(const std::string& url);
    // Applies the non-engine part of a decision; nothing of `this` is used after the closing hook.
    void carryOut(const KVNavigationDecision::Decision& decision);

    WebKitWebView* m_view;
    Client& m_client;
    const KVWhiteListManager& m_whiteList;
    const KVBehaviorManager& m_behavior;
    const KVUserDefaults& m_defaults;
    const Desktop& m_desktop;
    std::optional<std::string> m_expectedMainFrameLoad;
    std::set<std::string> m_refusedInUnknownFrame;
    std::optional<std::string> m_allowListSent;
    KVSignalConnection m_messageConnection;
};
