/*
 * Decides what becomes of a window a page requests, working only on the values passed in. A
 * missing delegate settles the matter first; then a data URL is refused, let through as a PDF, or
 * turned into an HTML page for an image; last, the pending context-menu code picks the outcome. An
 * image page also changes what happens to that code afterwards. Separately, a PDF file is
 * recognised by its first bytes before it is read whole.
 */
#include "logic/browsing/KVPageWindowDecision.h"

#include "logic/stores/KVAtomicFile.h"

#include <fstream>
#include <glib.h>
#include <string_view>

namespace {

constexpr size_t dataPrefixLength = 5; // "data:"
constexpr size_t shortestSubtype = 3;

bool isActionCode(long code)
{
    return code >= KVPageWindowDecision::openLink && code <= KVPageWindowDecision::downloadImage;
}

// Each character is replaced once in a single pass, so the ampersand of an inserted entity is not
// escaped again. Quotes are covered because the data URL lands inside a quoted attribute.
std::string escapedForHtml(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string KVPageWindowDecision::imagePageHtml(const std::string& title, const std::string& dataUrl)
{
    return "<!DOCTYPE html>\n"
           "<html>\n"
           "<head>\n"
           "<title>" + escapedForHtml(title) + "</title>\n"
           "</head>\n"
           "<body>\n"
           "<style type=\"text/css\">\n"
           ".centerImage { display:block;\nmargin-left: auto;\nmargin-right: auto;\nwidth: 95%; }\n"
           "</style>\n"
           "<img src=\"" + escapedForHtml(dataUrl) + "\" class=\"centerImage\">\n"
           "</body>\n"
           "</html>\n";
}

KVPageWindowDecision::DataUrlPage KVPageWindowDecision::readDataUrl(const std::string& url)
{
    DataUrlPage page;
    size_t slash = url.find('/');
    size_t semicolon = url.find(';');
    // The order test comes before the subtraction, which is unsigned and would wrap if the
    // semicolon came first. In "data:image/png;base64," the slash is at 10 and the semicolon at
    // 14, leaving 3, just enough.
    if (slash == std::string::npos || semicolon == std::string::npos || semicolon < slash
        || semicolon - slash - 1 < shortestSubtype) {
        page.refused = true;
        return page;
    }
    // "data:/png;..." names no type.
    if (slash == dataPrefixLength) {
        page.refused = true;
        return page;
    }
    std::string type = url.substr(dataPrefixLength, slash - dataPrefixLength);
    std::string subtype = url.substr(slash + 1, semicolon - slash - 1);
    if (type == "image") {
        page.imagePage = imagePageHtml("Display - " + subtype, url);
        return page;
    }
    // The engine shows PDF documents itself.
    if (type == "application" && g_ascii_strcasecmp(subtype.c_str(), "pdf") == 0)
        return page;
    page.refused = true;
    return page;
}

KVPageWindowDecision::Decision KVPageWindowDecision::decide(const Input& input)
{
    Decision decision;
    const long code = input.contextualMenuAction;
    // Set before the early returns, so it holds for each outcome. Codes 1 to 8 keep the element;
    // noAction and other values drop it.
    decision.clearLastCauseUIElement = input.hasLastCauseUIElement && !isActionCode(code);

    // Without someone to take a new tab, the page's window becomes a navigation of its own tab.
    if (!input.hasDelegate) {
        decision.outcome = Outcome::loadInCurrentTab;
        return decision;
    }

    std::optional<std::string> imagePage;
    if (input.url.rfind("data:", 0) == 0) {
        DataUrlPage page = readDataUrl(input.url);
        if (page.refused) {
            decision.outcome = Outcome::refuse;
            decision.resetLastCauseUIElementLater = true;
            decision.resetActionCode = true;
            return decision;
        }
        imagePage = std::move(page.imagePage);
    }

    auto newTab = [&] {
        decision.outcome = Outcome::newTab;
        decision.imagePage = imagePage;
        decision.resetActionCode = true;
        // Without an image page the new view carries on the pending action (a download, say).
        decision.newViewActionCode = imagePage ? noAction : code;
    };
    auto loadInCurrentTab = [&] {
        decision.outcome = Outcome::loadInCurrentTab;
        decision.imagePage = imagePage;
        // A plain load keeps the code: its own start resets it, after the response has seen it.
        decision.resetActionCode = imagePage.has_value();
    };

    switch (code) {
    case noAction:
    case openLink:
        // Form submissions take a new tab even when links are set to open in the current one.
        if (input.navigationType == NavigationType::formSubmitted || input.navigationType == NavigationType::formResubmitted)
            newTab();
        else if (input.openAllLinksInCurrentTab)
            loadInCurrentTab();
        else
            newTab();
        break;
    case openLinkInNewTab:
    case openImageInNewTab:
        // Reset even when the view is in no window and nothing is posted.
        decision.resetActionCode = true;
        if (!input.requestingViewInWindow) {
            decision.outcome = Outcome::nothing;
            break;
        }
        decision.outcome = Outcome::postOpenLinkInNewTab;
        decision.postedIsHtml = imagePage.has_value();
        // Holds either the page's HTML or the URL itself; postedIsHtml tells the receiver which.
        decision.postedUrl = imagePage ? *imagePage : input.url;
        decision.newViewActionCode = imagePage ? noAction : code;
        break;
    case openLinkInNewWindow:
    case openImageInNewWindow:
        newTab();
        // Must follow newTab(), which fills in the shared fields but also sets the outcome to
        // newTab.
        decision.outcome = Outcome::newWindow;
        break;
    default:
        // The download codes 6 to 8 end here, as does any unlisted value.
        loadInCurrentTab();
        break;
    }
    return decision;
}

std::optional<std::string> KVPageWindowDecision::readPdfFile(const std::string& path)
{
    // The mark is checked first, so a large file of another kind is never read whole.
    std::ifstream file(path, std::ios::binary);
    // Four bytes without a terminator, hence the explicit length in the comparison; a shorter file
    // fails the read and yields none.
    char magic[4] = {};
    if (!file.read(magic, sizeof magic) || std::string_view(magic, sizeof magic) != "%PDF")
        return std::nullopt;
    file.close();
    return KVAtomicFile::read(path).optional();
}
