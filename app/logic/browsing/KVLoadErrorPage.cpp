/*
 * Turns a failed load into a self-contained HTML page, and answers the questions around it:
 * whether a failure deserves a page, whether to reload once the network is back, and whether an
 * address uses a port the engine refuses. The content function drives the rest: it takes the host
 * from the URL, picks the explanation, collects certificate reasons and then assembles the markup.
 * Title, explanation and reasons stay plain text in the result, and are escaped only as they enter
 * the HTML. No state is kept between calls, so the functions can be called in any order.
 */
#include "logic/browsing/KVLoadErrorPage.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVURLParts.h"

#include <algorithm>
#include <glib.h>
#include <utility>

namespace {

// The page never runs script, even on a site whose pages may, and loads nothing from outside.
const char* const pageStyle = R"(
:root { color-scheme: light dark; --text: #2e3436; --muted: #5e5c64; --accent: #3584e4; --accent-text: #ffffff; --background: #fafafa; --panel: #ffffff; --border: #d5d0cc; }
@media (prefers-color-scheme: dark) {
  :root { --text: #eeeeec; --muted: #c0bfbc; --accent: #78aeed; --accent-text: #1e1e1e; --background: #242424; --panel: #303030; --border: #4a4a4a; }
}
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: var(--background); color: var(--text);
       font: menu; font-size: 15px; line-height: 1.45; }
main { max-width: 34em; padding: 2em; text-align: center; }
h1 { font-size: 1.6em; font-weight: 600; margin: 0 0 0.6em; overflow-wrap: anywhere; }
p { margin: 0 0 0.8em; color: var(--muted); overflow-wrap: anywhere; }
ul { list-style: none; padding: 0; margin: 0 0 0.8em; color: var(--muted); }
li { margin: 0.2em 0; }
.address { font-size: 0.85em; }
.button { display: inline-block; margin-top: 1em; padding: 0.5em 1.4em; border-radius: 6px; background: var(--accent);
          color: var(--accent-text); text-decoration: none; font-weight: 600; }
.button:focus { outline: 2px solid var(--text); outline-offset: 2px; }
)";

struct ProblemWords {
    uint32_t bit;
    const char* words;
};

// The order matters twice: reasons are listed in table order, and the last entry doubles as the
// fallback when no bit matches, so the generic one must stay at the end. For example, problems 10
// (2 + 8) gives the wrong-host line, then the expired line.
const ProblemWords problemWords[] = {
    { KVLoadErrorPage::unknownAuthority, "Its certificate is self-signed or comes from an authority this computer does not trust." },
    { KVLoadErrorPage::wrongHost, "Its certificate is for a different site." },
    { KVLoadErrorPage::notYetValid, "Its certificate is not valid yet." },
    { KVLoadErrorPage::expired, "Its certificate has expired." },
    { KVLoadErrorPage::revoked, "Its certificate has been revoked." },
    { KVLoadErrorPage::insecureAlgorithm, "Its certificate uses an insecure algorithm." },
    { KVLoadErrorPage::generic, "Its certificate could not be checked." },
};

// Returns plain text. The host and detail come from outside and are not escaped here, so whoever
// puts the result into HTML must do that.
std::string explanationFor(KVLoadErrorPage::Failure failure, const std::string& url, const std::string& host, const std::string& detail)
{
    using Failure = KVLoadErrorPage::Failure;
    switch (failure) {
    case Failure::connectionRefused:
        return host + " refused the connection. The site may be down, or not running at this address.";
    case Failure::unknownHost:
        return "The address of " + host + " could not be found. Check that it is spelled correctly.";
    case Failure::timedOut:
        return host + " took too long to answer.";
    case Failure::offline:
        return "This computer is not connected to a network. The page loads again by itself once it is.";
    case Failure::certificate:
        return "The identity of " + host + " could not be verified, so the connection to it was refused.";
    case Failure::cannotShow:
        return "This page from " + host + " cannot be shown here.";
    case Failure::blockedPort:
        // The port is read from the URL again because the failure value does not carry it; an
        // address without a readable port would be reported as port 0.
        return "The address asks " + host + " for a page on port " + std::to_string(KVURLParts::port(url).value_or(0))
            + ", which belongs to another kind of service (such as mail or file sharing), so no page is loaded from it.";
    // The kinds that get no page are listed beside the general one instead of under a default
    // label, so they still receive a usable sentence if content is called for them.
    case Failure::cancelled:
    case Failure::interruptedByPolicy:
    case Failure::handledElsewhere:
    case Failure::other:
        break;
    }
    if (detail.empty())
        return "Something went wrong while loading the page from " + host + ".";
    return "Something went wrong while loading the page from " + host + ": " + detail;
}

// "" when the text is not an absolute URL.
std::string lowercaseScheme(const std::string& url)
{
    std::string scheme = KVURLParts::scheme(url).value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return scheme;
}

} // namespace

bool KVLoadErrorPage::showsPage(Failure failure)
{
    return failure != Failure::cancelled && failure != Failure::interruptedByPolicy && failure != Failure::handledElsewhere;
}

bool KVLoadErrorPage::retriesWhenOnline(Failure failure, bool networkAvailable, bool retryUnderWay)
{
    // The excluded failures depend on the site or the address and not on the connection, so a
    // returning network would only bring the same page back.
    return networkAvailable && !retryUnderWay && showsPage(failure) && failure != Failure::certificate && failure != Failure::cannotShow
        && failure != Failure::blockedPort;
}

bool KVLoadErrorPage::usesBlockedPort(const std::string& url)
{
    // The ports the engine keeps web pages away from: the fetch standard's list and the few the
    // engine adds to it.
    static const int blocked[] = { 0, 1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69, 77, 79, 87, 95,
        101, 102, 103, 104, 109, 110, 111, 113, 115, 117, 119, 123, 135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513,
        514, 515, 526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993, 995, 1719, 1720, 1723, 2049,
        3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080 };
    auto port = KVURLParts::port(url);
    const std::string scheme = lowercaseScheme(url);
    return port && (scheme == "http" || scheme == "https") && std::find(std::begin(blocked), std::end(blocked), *port) != std::end(blocked);
}

std::string KVLoadErrorPage::hostOf(const std::string& url)
{
    auto host = KVURLParts::host(url);
    return host && !host->empty() ? *host : url;
}

std::string KVLoadErrorPage::escaped(const std::string& text)
{
    // GLib allocates a new string; the return copies it into a std::string before the holder goes
    // out of scope. Quotes are escaped along with & and angle brackets, which is what lets the
    // result stand inside the href attribute.
    KVGChars escapedText(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escapedText.get();
}

bool KVLoadErrorPage::mayLinkTo(const std::string& url)
{
    // This is a list of what is permitted, so javascript:, data: and text without a scheme all get
    // false.
    const std::string scheme = lowercaseScheme(url);
    return scheme == "http" || scheme == "https" || scheme == "file";
}

KVLoadErrorPage::Content KVLoadErrorPage::content(Failure failure, const std::string& url, uint32_t certificateProblems, const std::string& detail)
{
    Content page;
    const std::string host = hostOf(url);
    page.title = "Can\u2019t open " + host;
    page.explanation = explanationFor(failure, url, host, detail);
    if (failure == Failure::certificate) {
        for (const auto& problem : problemWords)
            if (certificateProblems & problem.bit)
                page.reasons.emplace_back(problem.words);
        // A certificate failure always shows at least one reason, even with the default of 0 or
        // with bits the table does not know.
        if (page.reasons.empty())
            page.reasons.emplace_back(problemWords[std::size(problemWords) - 1].words);
    }

    std::string& html = page.html;
    // The policy blocks everything by default, so 'unsafe-inline' for styles is needed for the
    // style block below to apply. The style sheet goes in unescaped because it is a constant;
    // every value that varies passes through escaped.
    html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
           "<meta name=\"color-scheme\" content=\"light dark\">"
           "<title>" + escaped(page.title) + "</title><style>" + pageStyle + "</style></head>\n<body><main>"
           "<h1>" + escaped(page.title) + "</h1>"
           "<p>" + escaped(page.explanation) + "</p>";
    if (!page.reasons.empty()) {
        html += "<ul>";
        for (const auto& reason : page.reasons)
            html += "<li>" + escaped(reason) + "</li>";
        html += "</ul>";
    }
    html += "<p class=\"address\">" + escaped(url) + "</p>";
    // The address above is shown as text in any case, but without a linkable scheme there is no
    // button. With autofocus the link has the keyboard focus, so Enter retries.
    if (mayLinkTo(url))
        html += std::string("<a class=\"button\" id=\"try-again\" href=\"") + escaped(url) + "\" autofocus>" + tryAgainLabel + "</a>";
    html += "</main></body></html>\n";
    return page;
}
