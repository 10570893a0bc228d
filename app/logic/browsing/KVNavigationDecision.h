#pragma once

#include "logic/browsing/KVNavigationType.h"

#include <optional>
#include <string>

class KVWhiteListManager;

// What happens to one navigation a page or the user starts in a browsing view: it loads in place,
// goes to the application that claims its scheme, opens in a new tab or window, goes to the
// system's default browser, or becomes a download. Plain values in, plain values out; the web view
// controller gathers the inputs from the engine and carries out the answer.
class KVNavigationDecision {
public:
    // The engine's own answer values.
    enum class Policy { cancel = 0, allow = 1, download = 2 };

    enum class Action {
        none,
        // Ask on the view's window whether `url` may open in `applicationName`; open it on "Open".
        askToOpenInApplication,
        // A new browsing view that loads `url`, opened through the delegate's new-window operation.
        openInNewWebViewController,
        // Hand `url` to the default browser; in the background when `openInBackground`.
        openInSystemBrowser,
    };

    // Held keys, with the lock keys (Caps Lock, Num Lock) left out.
    struct Modifiers {
        bool control = false;
        bool shift = false;
        bool alt = false;
        bool super = false;
    };

    // Where the navigation would load. Only main-frame navigations are held against the
    // allow-list; actions that want a new window have no target frame yet (the new tab's own
    // controller judges what it receives).
    enum class Target {
        mainFrame,
        subframe,
        newWindow,
        // The engine did not say which frame: judged like the main frame, but a refusal only marks
        // the navigation to be judged again once its response shows whether it is the main frame.
        unknownFrame,
    };

    // What the engine tells about an action, from which its target is inferred.
    struct ActionFacts {
        bool newWindowAction = false;
        KVNavigationType navigationType = KVNavigationType::other;
        bool userGesture = false;
        bool redirect = false;
        // The controller itself started a load of this URL in its view.
        bool startedByController = false;
    };
    static Target targetOf(const ActionFacts& facts);

    struct Input {
        // The action's URL as an absolute string.
        std::string url;
        Modifiers modifiers;
        // 0 when no mouse button caused the navigation, 1 primary, 2 middle, 3 secondary.
        unsigned mouseButton = 0;
        Target target = Target::mainFrame;
        // The engine wants this action saved rather than shown (a link with a download attribute).
        bool engineMarksDownload = false;
        // The application itself loads this address into its view (not a page, not a redirect).
        bool loadedByApplication = false;
        // Ask the desktop only when `needsSchemeApplication` says so; none when nothing claims it.
        std::optional<std::string> schemeApplicationName;

        // The controller's state.
        std::optional<std::string> sourceURL;
        bool isRecentNewTab = false;
        bool isRecentNewWindow = false;

        // Settings.
        bool openOtherAppInBackground = false;
        std::string webmailHost;
    };

    struct Decision {
        Policy policy = Policy::allow;
        Action action = Action::none;
        std::string url;
        std::string applicationName;
        bool openInBackground = false;
        // A tab or window that was opened only to be sent out closes again: the tab of this
        // controller, and the top main window.
        bool closeRecentNewTab = false;
        bool closeRecentNewWindow = false;
        // An unknown frame the allow-list refused: if the response turns out to be the main frame's
        // document, decide again with the main frame as target.
        bool judgeAgainAtResponse = false;

        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const Input& input, const KVWhiteListManager& whiteList);

    // A request the web process is about to send, in its final form (after any redirect). The
    // engine's navigation decision cannot say which frame a navigation is for; the request can.
    struct Request {
        std::string url;
        // The request's Sec-Fetch-Dest: "document" for the top frame's page, "iframe" for a frame's,
        // "image", "script"... for what a page uses. None where the engine adds no fetch metadata
        // (plain http to a host other than this machine).
        std::optional<std::string> fetchDestination;
        // Without fetch metadata: what the web page says its top frame is loading (the address it
        // is going to once a navigation has started), and whether the request asks for a page.
        std::string pageAddress;
        bool acceptsDocument = false;
        // The address this request was redirected from, and where the redirected navigation began.
        std::optional<std::string> redirectedFrom;
        std::optional<std::string> navigationStart;
    };
    // Whether `request` loads the top frame's page. Only that request is held against the list.
    static bool isTopLevelDocument(const Request& request);
    // The address to hand to the default browser in place of a top-level page request the
    // allow-list refuses, judged as `decide` judges the main frame; none when the request may leave.
    static std::optional<std::string> refusedTopLevelRequest(const Request& request, const KVWhiteListManager& whiteList);

    // Only addresses outside the web, and not the engine's own (about, data, blob), are put to
    // the desktop's application registry.
    static bool needsSchemeApplication(const std::string& url);
    // An "about:" document the engine makes itself, never judged by the allow-list.
    static bool isEngineDocument(const std::string& url);

    // The URL's host without its first label when it has three or more; none without a host.
    static std::optional<std::string> getRootDomain(const std::string& url);

    // The window-modal question for another application.
    static std::string openApplicationMessage(const std::string& applicationName);
    static constexpr const char* openApplicationInformativeText = "A website wants to open this application.";
    static constexpr const char* openButtonTitle = "Open";
    static constexpr const char* cancelButtonTitle = "Cancel";

private:
    // Within one navigation that redirects inside the same site, the address it started from.
    static std::string judgedAddress(const std::optional<std::string>& sourceURL, const std::string& url);
    static bool isNewViewClick(const Input& input);
    static bool shouldDownload(const Input& input);
};
