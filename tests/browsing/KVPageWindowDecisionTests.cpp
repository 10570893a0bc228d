/*
 * Checks where a window requested by a page ends up: a new tab, a new window, the current tab, a
 * posted request, or nowhere. Most tests build an Input with request(), pass it to
 * KVPageWindowDecision::decide and compare the fields of the Decision, which also says what
 * pending state is to be reset. Image data URLs are wrapped in an HTML page that travels with the
 * decision. Recognising a PDF file by its leading bytes is tested separately.
 */
#include "TestTemporaryHome.h"
#include "logic/browsing/KVPageWindowDecision.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using Decision = KVPageWindowDecision::Decision;
using Input = KVPageWindowDecision::Input;
using Outcome = KVPageWindowDecision::Outcome;
using NavigationType = KVPageWindowDecision::NavigationType;

constexpr const char* pngUrl = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";

Input request(std::string url, long code = KVPageWindowDecision::noAction,
              NavigationType type = NavigationType::linkClicked, bool openAllLinksInCurrentTab = false)
{
    Input input;
    input.url = std::move(url);
    input.contextualMenuAction = code;
    input.navigationType = type;
    input.openAllLinksInCurrentTab = openAllLinksInCurrentTab;
    return input;
}

// The expected page comes from the production function itself, so comparing with it shows that the
// page is passed on unchanged; the markup is checked on its own in the test of the image page.
std::string pngPage()
{
    return KVPageWindowDecision::imagePageHtml("Display - png", pngUrl);
}

} // namespace

TEST(KVPageWindowDecision, TheActionCodeDecidesWhereAPageOpenedWindowGoes)
{
    const char* url = "https://example.com/next";
    struct Case {
        const char* what;
        Input input;
        Outcome outcome;
        bool resetActionCode;
        long newViewActionCode;
    };
    // Code 5 opens a window even with the all-links setting on, while codes -1 and 1 give way to
    // it unless a form is being sent. New tabs, new windows and posted requests hand the code on
    // and ask for a reset; loading in the current tab hands on -1 and asks for none.
    const Case cases[] = {
        { "no pending action: a new tab", request(url), Outcome::newTab, true, -1 },
        { "open link: a new tab", request(url, 1), Outcome::newTab, true, 1 },
        { "all links in the current tab", request(url, -1, NavigationType::linkClicked, true), Outcome::loadInCurrentTab, false, -1 },
        { "open link, all links in the current tab", request(url, 1, NavigationType::other, true), Outcome::loadInCurrentTab, false, -1 },
        { "a form still opens a tab", request(url, -1, NavigationType::formSubmitted, true), Outcome::newTab, true, -1 },
        { "a resubmitted form still opens a tab", request(url, 1, NavigationType::formResubmitted, true), Outcome::newTab, true, 1 },
        { "open link in new tab: posted", request(url, 2), Outcome::postOpenLinkInNewTab, true, 2 },
        { "open image in new tab: posted", request(url, 4), Outcome::postOpenLinkInNewTab, true, 4 },
        { "open link in new window", request(url, 3), Outcome::newWindow, true, 3 },
        { "open image in new window", request(url, 5, NavigationType::other, true), Outcome::newWindow, true, 5 },
        { "download linked file: the current tab", request(url, 6), Outcome::loadInCurrentTab, false, -1 },
        { "download linked image: the current tab", request(url, 7), Outcome::loadInCurrentTab, false, -1 },
        { "download image: the current tab", request(url, 8), Outcome::loadInCurrentTab, false, -1 },
        { "an unknown code: the current tab", request(url, 42), Outcome::loadInCurrentTab, false, -1 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        Decision decision = KVPageWindowDecision::decide(testCase.input);
        EXPECT_EQ(decision.outcome, testCase.outcome);
        EXPECT_EQ(decision.resetActionCode, testCase.resetActionCode);
        EXPECT_EQ(decision.newViewActionCode, testCase.newViewActionCode);
        EXPECT_FALSE(decision.imagePage.has_value());
        EXPECT_FALSE(decision.resetLastCauseUIElementLater);
    }

    Decision posted = KVPageWindowDecision::decide(request(url, 2));
    EXPECT_EQ(posted.postedUrl, url);
    EXPECT_FALSE(posted.postedIsHtml);
}

TEST(KVPageWindowDecision, DataUrlsShowImagesLetPdfThroughAndRefuseTheRest)
{
    struct Case {
        const char* url;
        Outcome outcome;
        bool imagePage;
    };
    // The media type is what stands between data: and the first semicolon, so a URL without a
    // semicolon, or with nothing before it, is refused. Case is ignored for application/pdf but
    // not for image/. Image subtypes of one or two characters are refused, while png and jpeg
    // pass.
    const Case cases[] = {
        { pngUrl, Outcome::newTab, true },
        { "data:image/jpeg;base64,/9j/4AAQ", Outcome::newTab, true },
        { "data:application/pdf;base64,JVBERi0x", Outcome::newTab, false },
        { "data:application/PDF;base64,JVBERi0x", Outcome::newTab, false },
        { "data:image/x;base64,AAAA", Outcome::refuse, false },
        { "data:image/gi;base64,AAAA", Outcome::refuse, false },
        { "data:text/plain;charset=utf-8,hello", Outcome::refuse, false },
        { "data:,hello", Outcome::refuse, false },
        { "data:image/png,no-semicolon", Outcome::refuse, false },
        { "data:;image/png", Outcome::refuse, false },
        { "data:/png;base64,AAAA", Outcome::refuse, false },
        { "data:application/json;base64,e30=", Outcome::refuse, false },
        { "data:IMAGE/png;base64,AAAA", Outcome::refuse, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        Decision decision = KVPageWindowDecision::decide(request(testCase.url));
        EXPECT_EQ(decision.outcome, testCase.outcome);
        EXPECT_EQ(decision.imagePage.has_value(), testCase.imagePage);
        // Refusal is the one outcome here that asks for the causing element to be reset later; the
        // action code is reset in every row, refused or not.
        bool refused = testCase.outcome == Outcome::refuse;
        EXPECT_EQ(decision.resetLastCauseUIElementLater, refused);
        EXPECT_TRUE(decision.resetActionCode);
    }
    EXPECT_EQ(KVPageWindowDecision::decide(request(pngUrl)).imagePage, pngPage());
    // "data:" is case-sensitive: anything else is an ordinary address.
    EXPECT_EQ(KVPageWindowDecision::decide(request("DATA:text/plain;,x")).outcome, Outcome::newTab);
}

TEST(KVPageWindowDecision, AnImagePageTravelsWithEveryOutcome)
{
    struct Case {
        const char* what;
        Input input;
        Outcome outcome;
        long newViewActionCode;
    };
    // Unlike an ordinary address, an image page starts the new view without the code: pending 1 or
    // 5 gives -1. It also asks for the reset when it loads in the current tab, as with code 8,
    // where an ordinary address leaves the code alone.
    const Case cases[] = {
        { "a new tab starts without an action", request(pngUrl, 1), Outcome::newTab, -1 },
        { "a new window starts without an action", request(pngUrl, 5), Outcome::newWindow, -1 },
        { "the current tab", request(pngUrl, -1, NavigationType::other, true), Outcome::loadInCurrentTab, -1 },
        { "a download code loads it in the current tab", request(pngUrl, 8), Outcome::loadInCurrentTab, -1 },
        { "posted as HTML", request(pngUrl, 4), Outcome::postOpenLinkInNewTab, -1 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        Decision decision = KVPageWindowDecision::decide(testCase.input);
        EXPECT_EQ(decision.outcome, testCase.outcome);
        EXPECT_EQ(decision.newViewActionCode, testCase.newViewActionCode);
        EXPECT_TRUE(decision.resetActionCode);
        // The HTML itself sits in postedUrl here, and postedIsHtml is what tells it apart from an
        // address.
        if (testCase.outcome == Outcome::postOpenLinkInNewTab) {
            EXPECT_TRUE(decision.postedIsHtml);
            EXPECT_EQ(decision.postedUrl, pngPage());
        } else {
            EXPECT_EQ(decision.imagePage, pngPage());
        }
    }
}

TEST(KVPageWindowDecision, WithoutADelegateOrAWindowNothingNewOpens)
{
    // The missing delegate outweighs both the pending code 3 and the image URL: the request stays
    // in the current tab without an image page, and the code is not reset.
    Input noDelegate = request(pngUrl, 3);
    noDelegate.hasDelegate = false;
    Decision own = KVPageWindowDecision::decide(noDelegate);
    EXPECT_EQ(own.outcome, Outcome::loadInCurrentTab);
    EXPECT_FALSE(own.imagePage.has_value());
    EXPECT_FALSE(own.resetActionCode);

    // The posted outcomes need the requesting view to be in a window. Without one nothing opens,
    // yet the code is still reset and does not stay pending.
    for (long code : { 2L, 4L }) {
        Input hidden = request("https://example.com/", code);
        hidden.requestingViewInWindow = false;
        Decision decision = KVPageWindowDecision::decide(hidden);
        EXPECT_EQ(decision.outcome, Outcome::nothing) << code;
        EXPECT_TRUE(decision.resetActionCode) << code;
    }
    // With no code pending the window is not needed, so a hidden view still gets a new tab.
    Input hiddenNewTab = request("https://example.com/");
    hiddenNewTab.requestingViewInWindow = false;
    EXPECT_EQ(KVPageWindowDecision::decide(hiddenNewTab).outcome, Outcome::newTab);
}

TEST(KVPageWindowDecision, TheCausingElementIsForgottenUnlessAContextMenuActionIsPending)
{
    // Codes 1 to 8 count as pending; 0 and 9 lie just outside and behave like -1. In the last row
    // there is no element, so there is nothing to clear.
    const std::tuple<long, bool, bool> cases[] = {
        { -1, true, true }, { 0, true, true }, { 9, true, true },
        { 1, true, false }, { 5, true, false }, { 8, true, false },
        { -1, false, false },
    };
    for (const auto& [code, hasElement, cleared] : cases) {
        Input input = request("https://example.com/", code);
        input.hasLastCauseUIElement = hasElement;
        EXPECT_EQ(KVPageWindowDecision::decide(input).clearLastCauseUIElement, cleared) << code << " " << hasElement;
    }
}

TEST(KVPageWindowDecision, TheImagePageCentresTheImageAndEscapesWhatThePageGave)
{
    std::string page = pngPage();
    // With a start position of 0, rfind matches at the very beginning or not at all.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<title>Display - png</title>"), std::string::npos);
    EXPECT_NE(page.find("<style type=\"text/css\">\n.centerImage { display:block;\nmargin-left: auto;\nmargin-right: auto;\nwidth: 95%; }"),
              std::string::npos);
    EXPECT_NE(page.find(std::string("<img src=\"") + pngUrl + "\" class=\"centerImage\">"), std::string::npos);
    EXPECT_LT(page.find("<style"), page.find("<img"));

    // The subtype runs from the first slash to the first semicolon, so this one carries markup
    // into the title, and the data part carries a quote into the src attribute. Both must come out
    // escaped: a raw quote would end the attribute, a raw closing tag the title.
    Decision hostile = KVPageWindowDecision::decide(request("data:image/svg</title><script>alert(1)</script>;base64,\"><script>x()</script>"));
    ASSERT_TRUE(hostile.imagePage.has_value());
    EXPECT_EQ(hostile.imagePage->find("<script"), std::string::npos);
    EXPECT_NE(hostile.imagePage->find("<title>Display - svg&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"), std::string::npos);
    EXPECT_NE(hostile.imagePage->find("&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\" class=\"centerImage\">"), std::string::npos);
}

TEST(KVPageWindowDecision, OnlyFilesThatBeginWithThePdfMarkOpen)
{
    TestTemporaryHome home;
    // The unnamed stream is closed at the end of its statement, so the bytes are written out
    // before the caller reads the path.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::string path = home.path() + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    };
    // The zero byte is added as a char, since appending a literal would stop at it. The file must
    // come back whole, including what follows that byte.
    std::string document = std::string("%PDF-1.4\n") + '\0' + "binary\n%%EOF";
    EXPECT_EQ(KVPageWindowDecision::readPdfFile(write("good.pdf", document)), document);
    // The mark alone, four bytes, is accepted; a shorter file or a mark further in is not.
    EXPECT_EQ(KVPageWindowDecision::readPdfFile(write("mark-only.pdf", "%PDF")), "%PDF");
    EXPECT_EQ(KVPageWindowDecision::readPdfFile(write("short.pdf", "%PD")), std::nullopt);
    EXPECT_EQ(KVPageWindowDecision::readPdfFile(write("other.pdf", "<html>%PDF</html>")), std::nullopt);
    EXPECT_EQ(KVPageWindowDecision::readPdfFile(write("empty.pdf", "")), std::nullopt);
    EXPECT_EQ(KVPageWindowDecision::readPdfFile(home.path() + "/missing.pdf"), std::nullopt);
    EXPECT_EQ(KVPageWindowDecision::readPdfFile(home.path()), std::nullopt);
}
