#include "logic/browsing/KVNavigationDecision.h"

#include "logic/browsing/KVURLParts.h"
#include "logic/browsing/KVWhiteListManager.h"

#include <algorithm>
#include <glib.h>

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Compares only the scheme's letters, without copying the whole address (a data URL can be large).
bool isBlob(const std::string& url)
{
    return g_ascii_strncasecmp(url.c_str(), "blob:", 5) == 0;
}

} // namespace

bool KVNavigationDecision::needsSchemeApplication(const std::string& url)
{
    if (url.starts_with("http://") || url.starts_with("https://"))
        return false;
    // The engine's own kinds of address: a desktop that lets some program claim them must still
    // not be asked about every blank page or blob download.
    return !isEngineDocument(url) && !isBlob(url) && !url.starts_with("data:");
}

bool KVNavigationDecision::isEngineDocument(const std::string& url)
{
    return url.starts_with("about:");
}

std::optional<std::string> KVNavigationDecision::getRootDomain(const std::string& url)
{
    auto host = KVURLParts::host(url);
    if (!host || host->empty())
        return std::nullopt;
    size_t labels = static_cast<size_t>(std::count(host->begin(), host->end(), '.')) + 1;
    if (labels < 3)
        return host;
    return host->substr(host->find('.') + 1);
}

std::string KVNavigationDecision::openApplicationMessage(const std::string& applicationName)
{
    return "Open " + applicationName + "?";
}

bool KVNavigationDecision::isNewViewClick(const Input& input)
{
    const Modifiers& keys = input.modifiers;
    bool controlOnly = keys.control && !keys.shift && !keys.alt && !keys.super;
    bool noKeys = !keys.control && !keys.shift && !keys.alt && !keys.super;
    // Ctrl-click is this desktop's Command-click; a plain middle click asks the same of any
    // browser here.
    return controlOnly || (noKeys && input.mouseButton == 2);
}

bool KVNavigationDecision::shouldDownload(const Input& input)
{
    if (input.engineMarksDownload)
        return true;
    if (isBlob(input.url))
        return true;
    // The webmail service's attachment links show a viewer page unless they are fetched as files.
    return !input.webmailHost.empty() && input.url.starts_with("https://" + input.webmailHost)
        && contains(input.url, "attid=") && contains(input.url, "view=att&disp=");
}

std::string KVNavigationDecision::judgedAddress(const std::optional<std::string>& sourceURL, const std::string& url)
{
    // A login hop between subdomains must not throw the user out.
    std::string candidate = sourceURL.value_or(url);
    auto candidateRoot = getRootDomain(candidate);
    auto actionRoot = getRootDomain(url);
    if (!candidateRoot || !actionRoot || *candidateRoot != *actionRoot)
        return url;
    return candidate;
}

bool KVNavigationDecision::isTopLevelDocument(const Request& request)
{
    if (request.fetchDestination)
        return *request.fetchDestination == "document";
    // Without fetch metadata, the page's own address tells: once its top frame has started a
    // navigation, the page names the address it is going to (and before a redirect, the address
    // being redirected). A frame's or a script's fetch of that very address asks for no page.
    if (!request.acceptsDocument || request.pageAddress.empty())
        return false;
    return request.url == request.pageAddress || request.redirectedFrom == request.pageAddress;
}

std::optional<std::string> KVNavigationDecision::refusedTopLevelRequest(const Request& request, const KVWhiteListManager& whiteList)
{
    // Only what goes over the network is judged: the engine's own documents, data and blob
    // addresses never leave the machine.
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
        return std::nullopt;
    if (!isTopLevelDocument(request))
        return std::nullopt;
    std::string candidate = judgedAddress(request.redirectedFrom ? request.navigationStart : std::nullopt, request.url);
    if (whiteList.isUrlAllow(candidate))
        return std::nullopt;
    return candidate;
}

KVNavigationDecision::Target KVNavigationDecision::targetOf(const ActionFacts& facts)
{
    if (facts.newWindowAction)
        return Target::newWindow;
    if (facts.startedByController && !facts.redirect)
        return Target::mainFrame;
    switch (facts.navigationType) {
    case KVNavigationType::linkClicked:
        // A click on a link that stays inside an embedded frame is taken for the page's own: the
        // engine cannot tell them apart, and the click must not reach the server first.
        return facts.userGesture && !facts.redirect ? Target::mainFrame : Target::unknownFrame;
    case KVNavigationType::backForward:
    case KVNavigationType::reload:
        return facts.redirect ? Target::unknownFrame : Target::mainFrame;
    case KVNavigationType::formSubmitted:
    case KVNavigationType::formResubmitted:
    case KVNavigationType::other:
        break;
    }
    return Target::unknownFrame;
}

KVNavigationDecision::Decision KVNavigationDecision::decide(const Input& input, const KVWhiteListManager& whiteList)
{
    Decision decision;

    // A local file the application opens itself (a finished PDF in its new tab) is shown here: it
    // is neither a site outside the allow-list nor a thing for another program. Pages cannot
    // navigate to local files, so only the application's own load gets this far.
    if (input.loadedByApplication && input.url.starts_with("file:"))
        return decision;

    // Addresses nobody claims (blob, data, about and unknown schemes) go on like web addresses.
    if (needsSchemeApplication(input.url) && input.schemeApplicationName) {
        // The page must not wait for the user: the question is asked after the answer is given.
        decision.policy = Policy::cancel;
        decision.action = Action::askToOpenInApplication;
        decision.url = input.url;
        decision.applicationName = *input.schemeApplicationName;
        return decision;
    }

    // The user asked for a new view on purpose, so even an address outside the allow-list opens
    // in the application.
    if (isNewViewClick(input)) {
        decision.policy = Policy::cancel;
        decision.action = Action::openInNewWebViewController;
        decision.url = input.url;
        return decision;
    }

    // A page loaded from text (the image page, a closed page's empty document) has no address a
    // browser could show; judging it would send "about:blank" out and close the tab that shows it.
    bool judged = input.target == Target::mainFrame || input.target == Target::unknownFrame;
    if (judged && !isEngineDocument(input.url)) {
        std::string candidate = judgedAddress(input.sourceURL, input.url);
        if (!whiteList.isUrlAllow(candidate)) {
            // Sending out a subframe would open the browser for every embedded widget: where the
            // frame is unknown, the response of this navigation tells.
            if (input.target == Target::unknownFrame) {
                decision.judgeAgainAtResponse = true;
            } else {
                decision.policy = Policy::cancel;
                decision.action = Action::openInSystemBrowser;
                decision.url = candidate;
                decision.openInBackground = input.openOtherAppInBackground;
                decision.closeRecentNewTab = input.isRecentNewTab;
                decision.closeRecentNewWindow = input.isRecentNewWindow;
                return decision;
            }
        }
    }

    if (shouldDownload(input))
        decision.policy = Policy::download;
    return decision;
}
