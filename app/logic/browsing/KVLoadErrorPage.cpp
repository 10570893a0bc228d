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

const ProblemWords problemWords[] = {
    { KVLoadErrorPage::unknownAuthority, "Its certificate is self-signed or comes from an authority this computer does not trust." },
    { KVLoadErrorPage::wrongHost, "Its certificate is for a different site." },
    { KVLoadErrorPage::notYetValid, "Its certificate is not valid yet." },
    { KVLoadErrorPage::expired, "Its certificate has expired." },
    { KVLoadErrorPage::revoked, "Its certificate has been revoked." },
    { KVLoadErrorPage::insecureAlgorithm, "Its certificate uses an insecure algorithm." },
    { KVLoadErrorPage::generic, "Its certificate could not be checked." },
};

std::string explanationFor(KVLoadErrorPage::Failure failure, const std::string& host, const std::string& detail)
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

} // namespace

bool KVLoadErrorPage::showsPage(Failure failure)
{
    return failure != Failure::cancelled && failure != Failure::interruptedByPolicy && failure != Failure::handledElsewhere;
}

bool KVLoadErrorPage::retriesWhenOnline(Failure failure, bool networkAvailable, bool retryUnderWay)
{
    return networkAvailable && !retryUnderWay && showsPage(failure) && failure != Failure::certificate && failure != Failure::cannotShow;
}

std::string KVLoadErrorPage::hostOf(const std::string& url)
{
    auto host = KVURLParts::host(url);
    return host && !host->empty() ? *host : url;
}

std::string KVLoadErrorPage::escaped(const std::string& text)
{
    KVGChars escapedText(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escapedText.get();
}

bool KVLoadErrorPage::mayLinkTo(const std::string& url)
{
    auto scheme = KVURLParts::scheme(url);
    if (!scheme)
        return false;
    std::string lower = *scheme;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return lower == "http" || lower == "https" || lower == "file";
}

KVLoadErrorPage::Content KVLoadErrorPage::content(Failure failure, const std::string& url, uint32_t certificateProblems, const std::string& detail)
{
    Content page;
    const std::string host = hostOf(url);
    page.title = "Can\u2019t open " + host;
    page.explanation = explanationFor(failure, host, detail);
    if (failure == Failure::certificate) {
        for (const auto& problem : problemWords)
            if (certificateProblems & problem.bit)
                page.reasons.emplace_back(problem.words);
        if (page.reasons.empty())
            page.reasons.emplace_back(problemWords[std::size(problemWords) - 1].words);
    }

    std::string& html = page.html;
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
    if (mayLinkTo(url))
        html += std::string("<a class=\"button\" id=\"try-again\" href=\"") + escaped(url) + "\" autofocus>" + tryAgainLabel + "</a>";
    html += "</main></body></html>\n";
    return page;
}
