/*
 * Pins down the pure half of navigation handling: a plain Input and an allow-list go in, a
 * Decision comes out, and no engine view or server takes part. Most tests start from link(), alter
 * a copy through with(), build the expected Decision with the small factories and hand a table of
 * both to expectDecisions(). The tables fix the order of the rules as well as the rules: the
 * question for another application comes first, then the new-view click, then the allow-list, then
 * downloads. Two further tables cover how the target frame is inferred and which requests are
 * refused before they leave.
 */
#include "TestTemporaryHome.h"
#include "logic/browsing/KVNavigationDecision.h"
#include "logic/browsing/KVWhiteListManager.h"

#include <gtest/gtest.h>

namespace {

using Decision = KVNavigationDecision::Decision;
using Input = KVNavigationDecision::Input;
using Policy = KVNavigationDecision::Policy;
using Action = KVNavigationDecision::Action;
using Target = KVNavigationDecision::Target;
using Facts = KVNavigationDecision::ActionFacts;

// An allow-list on a file of the test's own.
struct AllowList {
    // Has to stay above the list, whose file path is built from it. Members are destroyed in
    // reverse, so the list is gone before the directory it writes to.
    TestTemporaryHome home;
    KVWhiteListManager list { home.path() + "/whitelist.json" };

    // With allowPatterns false the same patterns name what is refused: { "ads." } then sends
    // ads.example.com out and lets example.com load. With it true, an empty vector admits no web
    // address.
    AllowList(std::vector<std::string> patterns, bool allowPatterns = true)
    {
        // While allow-all is on, the patterns do not count and no case could expect an address to
        // be sent out.
        list.setAllowAll(false);
        list.setAllowPatterns(allowPatterns);
        for (const auto& pattern : patterns)
            list.addPattern(pattern);
    }
};

// The common starting point of the tables: a plain left click with no modifier. The rows state
// only what differs from it, so a change here shifts the meaning of nearly every case.
Input link(std::string url)
{
    Input input;
    input.url = std::move(url);
    // Buttons count as in GTK: 1 is left and 2 is middle. The cases use 0 for a navigation that no
    // mouse button caused.
    input.mouseButton = 1;
    // Set on all inputs made here, so the webmail rule is live in the other tables too and must
    // leave their addresses alone.
    input.webmailHost = "mail.google.com";
    return input;
}

// A default Decision means the engine simply goes on. Since whole decisions are compared, a stray
// action, address or flag on such a load fails the case.
Decision loadsInPlace() { return {}; }
Decision download()
{
    // Only the policy is set: a download carries no action and no address, because the engine
    // continues with the request it already has.
    Decision decision;
    decision.policy = Policy::download;
    return decision;
}
// The shared base of the cancelled outcomes. The address is part of the expectation because what
// is handed on can differ from what was clicked, as in the redirect cases.
Decision cancel(Action action, std::string url)
{
    Decision decision;
    decision.policy = Policy::cancel;
    decision.action = action;
    decision.url = std::move(url);
    return decision;
}
// The flags are positional: sentOut(url, true) expects a background open, sentOut(url, false,
// true) a closed tab, and sentOut(url, false, false, true) a closed window.
Decision sentOut(std::string url, bool background = false, bool closeTab = false, bool closeWindow = false)
{
    Decision decision = cancel(Action::openInSystemBrowser, std::move(url));
    decision.openInBackground = background;
    decision.closeRecentNewTab = closeTab;
    decision.closeRecentNewWindow = closeWindow;
    return decision;
}
// The question needs both values: the name for its text and the address for opening it after the
// user agrees.
Decision askFor(std::string url, std::string application)
{
    Decision decision = cancel(Action::askToOpenInApplication, std::move(url));
    decision.applicationName = std::move(application);
    return decision;
}

struct Case {
    const char* what;
    Input input;
    Decision expected;
};

// Each row is judged on its own against the same const list, so the order of the rows has no
// influence.
void expectDecisions(const KVWhiteListManager& list, const std::vector<Case>& cases)
{
    for (const auto& testCase : cases) {
        // Adds the row's description to each failure inside the loop; without it a failed
        // comparison would not tell which row it belongs to.
        SCOPED_TRACE(testCase.what);
        Decision decided = KVNavigationDecision::decide(testCase.input, list);
        // The first three comparisons repeat parts of the last one to make a failure readable. The
        // comparison of the whole Decision is what also covers the flags, such as openInBackground
        // or judgeAgainAtResponse.
        EXPECT_EQ(decided.policy, testCase.expected.policy);
        EXPECT_EQ(decided.action, testCase.expected.action);
        EXPECT_EQ(decided.url, testCase.expected.url);
        EXPECT_EQ(decided, testCase.expected);
    }
}

// Takes the input by value and returns the changed copy, so a base such as `outside` can serve
// many rows without one row's change leaking into the next.
template<class Change>
Input with(Input input, Change change)
{
    change(input);
    return input;
}

} // namespace

TEST(KVNavigationDecision, RootDomainDropsTheFirstOfThreeOrMoreLabels)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "https://www.example.com/a", "example.com" },
        { "https://a.b.example.com/", "b.example.com" },
        { "https://example.com/", "example.com" },
        { "http://localhost:8080/x", "localhost" },
        { "http://192.168.1.10/", "168.1.10" },
        { "mailto:someone@example.com", std::nullopt },
        { "about:blank", std::nullopt },
        { "file:///tmp/a.html", std::nullopt },
        { "not a url", std::nullopt },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(KVNavigationDecision::getRootDomain(url), expected) << url;
}

TEST(KVNavigationDecision, OnlyWebAddressesSkipTheApplicationQuestion)
{
    // Besides http and https, the schemes blob, about and data skip the question as well, as the
    // last expectations show.
    EXPECT_FALSE(KVNavigationDecision::needsSchemeApplication("http://example.com/"));
    EXPECT_FALSE(KVNavigationDecision::needsSchemeApplication("https://example.com/"));
    // The scheme is compared as written, so capitals make it count as another scheme here.
    EXPECT_TRUE(KVNavigationDecision::needsSchemeApplication("HTTPS://example.com/"));
    EXPECT_TRUE(KVNavigationDecision::needsSchemeApplication("mailto:someone@example.com"));
    EXPECT_TRUE(KVNavigationDecision::needsSchemeApplication("tel:+15551234"));
    EXPECT_FALSE(KVNavigationDecision::needsSchemeApplication("blob:https://example.com/1"));
    EXPECT_FALSE(KVNavigationDecision::needsSchemeApplication("about:blank"));
    EXPECT_FALSE(KVNavigationDecision::needsSchemeApplication("data:image/png;base64,iVBORw0KGgo="));
    // The application's name goes into the text unchanged, spaces included.
    EXPECT_EQ(KVNavigationDecision::openApplicationMessage("Thunderbird Mail"), "Open Thunderbird Mail?");
}

TEST(KVNavigationDecision, OtherSchemesAskTheirApplicationBeforeAnythingElse)
{
    AllowList allowList({ "example.com" });
    // schemeApplicationName stays unset in this base, which stands for a scheme that no
    // application claims. Rows that want a claimed scheme fill it in, so no desktop registry is
    // consulted.
    auto mailto = link("mailto:someone@other.net");
    expectDecisions(allowList.list, {
        { "a claimed scheme asks and cancels at once",
          with(mailto, [](Input& i) { i.schemeApplicationName = "Thunderbird Mail"; }),
          askFor("mailto:someone@other.net", "Thunderbird Mail") },
        { "even with Ctrl held",
          with(mailto, [](Input& i) { i.schemeApplicationName = "Thunderbird Mail"; i.modifiers.control = true; }),
          askFor("mailto:someone@other.net", "Thunderbird Mail") },
        { "an unclaimed scheme goes on to the allow-list", mailto, sentOut("mailto:someone@other.net") },
        { "an unclaimed scheme inside the allow-list loads", link("mailto:someone@example.com"), loadsInPlace() },
        { "a web address never asks, whatever the registry said",
          with(link("https://example.com/"), [](Input& i) { i.schemeApplicationName = "Some Browser"; }), loadsInPlace() },
    });
}

TEST(KVNavigationDecision, OnlyTheApplicationsOwnLoadOfALocalFileShowsItInPlace)
{
    // The list admits no local path, so a file that loads in place owes this to the application's
    // own load and not to a pattern.
    AllowList allowList({ "example.com" });
    // Names an application on purpose. The PDF row would end in a question if the application's
    // own load did not come before the scheme rule, and the web row shows that the privilege stops
    // at local files: other.net is still judged and sent out.
    auto ownLoad = [](std::string url) {
        return with(link(std::move(url)), [](Input& i) {
            i.mouseButton = 0;
            i.loadedByApplication = true;
            i.schemeApplicationName = "Files";
        });
    };
    expectDecisions(allowList.list, {
        { "the application opens a downloaded PDF", ownLoad("file:///home/u/Downloads/report.pdf"), loadsInPlace() },
        { "a page's link to a local file is asked about like any other scheme",
          with(link("file:///etc/passwd"), [](Input& i) { i.schemeApplicationName = "Files"; }), askFor("file:///etc/passwd", "Files") },
        { "a page's link to a local file nobody claims goes out", link("file:///etc/passwd"), sentOut("file:///etc/passwd") },
        { "the application's own load of a web address is still judged", ownLoad("https://other.net/"), sentOut("https://other.net/") },
    });
}

TEST(KVNavigationDecision, CtrlClickOpensANewViewWithoutAskingTheAllowList)
{
    // Admits example.com only, so the rows can show the same click inside and outside the list.
    // Both give a new view, which means that the click is recognised before the list is asked.
    AllowList allowList({ "example.com" });
    // Left unchanged by the rows, each of which works on its own copy. Control must be the only
    // modifier among control, shift, alt and super, while the mouse button may be 0 or 1. A middle
    // click counts only without modifiers; otherwise the address falls through to the list and
    // goes out.
    auto outside = link("https://other.net/page");
    expectDecisions(allowList.list, {
        { "Ctrl-click outside the allow-list", with(outside, [](Input& i) { i.modifiers.control = true; }),
          cancel(Action::openInNewWebViewController, "https://other.net/page") },
        { "Ctrl-click inside", with(link("https://example.com/a"), [](Input& i) { i.modifiers.control = true; }),
          cancel(Action::openInNewWebViewController, "https://example.com/a") },
        { "Ctrl with Shift is no new-view click",
          with(outside, [](Input& i) { i.modifiers.control = true; i.modifiers.shift = true; }), sentOut("https://other.net/page") },
        { "Ctrl with Alt is no new-view click",
          with(outside, [](Input& i) { i.modifiers.control = true; i.modifiers.alt = true; }), sentOut("https://other.net/page") },
        { "Ctrl with Super is no new-view click",
          with(outside, [](Input& i) { i.modifiers.control = true; i.modifiers.super = true; }), sentOut("https://other.net/page") },
        { "Ctrl from the keyboard", with(outside, [](Input& i) { i.modifiers.control = true; i.mouseButton = 0; }),
          cancel(Action::openInNewWebViewController, "https://other.net/page") },
        { "a plain middle click", with(outside, [](Input& i) { i.mouseButton = 2; }),
          cancel(Action::openInNewWebViewController, "https://other.net/page") },
        { "a middle click with Shift", with(outside, [](Input& i) { i.mouseButton = 2; i.modifiers.shift = true; }),
          sentOut("https://other.net/page") },
        { "Ctrl-click on a blob is a new view, not a download",
          with(link("blob:https://example.com/1"), [](Input& i) { i.modifiers.control = true; }),
          cancel(Action::openInNewWebViewController, "blob:https://example.com/1") },
    });
}

TEST(KVNavigationDecision, MainFrameAddressesOutsideTheAllowListGoToTheSystemBrowser)
{
    // The port belongs to the pattern, so the list names one local server and not the whole
    // machine.
    AllowList allowList({ "localhost:8080" });
    auto outside = link("https://other.net/page");
    // The closing flags depend on the address being sent out: a fresh tab at other.net gets
    // closeRecentNewTab, while the same fresh tab at localhost:8080 loads and is left open.
    // Subframes and new-window requests pass without the list, so an embedded page from another
    // host keeps working.
    expectDecisions(allowList.list, {
        { "inside loads", link("http://localhost:8080/next"), loadsInPlace() },
        { "outside goes out", outside, sentOut("https://other.net/page") },
        { "in the background when asked",
          with(outside, [](Input& i) { i.openOtherAppInBackground = true; }), sentOut("https://other.net/page", true) },
        { "a fresh tab closes behind it", with(outside, [](Input& i) { i.isRecentNewTab = true; }),
          sentOut("https://other.net/page", false, true) },
        { "a fresh window closes behind it", with(outside, [](Input& i) { i.isRecentNewWindow = true; }),
          sentOut("https://other.net/page", false, false, true) },
        { "a fresh tab that stays inside stays open", with(link("http://localhost:8080/"), [](Input& i) { i.isRecentNewTab = true; }),
          loadsInPlace() },
        { "subframes are not judged", with(outside, [](Input& i) { i.target = Target::subframe; }), loadsInPlace() },
        { "a page's new-window request is judged by its own tab later",
          with(outside, [](Input& i) { i.target = Target::newWindow; i.mouseButton = 0; }), loadsInPlace() },
        { "the allow-list comes before an engine download",
          with(outside, [](Input& i) { i.engineMarksDownload = true; }), sentOut("https://other.net/page") },
    });
}

TEST(KVNavigationDecision, ARedirectInsideOneSiteIsJudgedByWhereItStarted)
{
    AllowList allowList({ "https://login.example.com/" });
    auto redirected = link("https://www.example.com/home");
    expectDecisions(allowList.list, {
        { "started at an allowed subdomain",
          with(redirected, [](Input& i) { i.sourceURL = "https://login.example.com/"; }), loadsInPlace() },
        { "without a start the target is judged", redirected, sentOut("https://www.example.com/home") },
        { "a start on another site does not count",
          with(redirected, [](Input& i) { i.sourceURL = "https://login.other.net/"; }), sentOut("https://www.example.com/home") },
        { "a start without a host does not count",
          with(redirected, [](Input& i) { i.sourceURL = "about:blank"; }), sentOut("https://www.example.com/home") },
        // The start is what goes out, since it is what was judged.
        { "a refused start on the same site is handed out",
          with(link("https://login.example.com/"), [](Input& i) { i.sourceURL = "https://www.example.com/"; }),
          sentOut("https://www.example.com/") },
    });
}

TEST(KVNavigationDecision, BlockListAllowAllAndAnEmptyAllowList)
{
    // False for allowPatterns turns the list into a block list. The pattern "ads." is found in
    // ads.example.com and not in example.com.
    AllowList blockList({ "ads." }, false);
    expectDecisions(blockList.list, {
        { "a blocked host", link("https://ads.example.com/"), sentOut("https://ads.example.com/") },
        { "the rest", link("https://example.com/"), loadsInPlace() },
    });

    // An allow-list without patterns refuses even the local home page. The empty page about:blank
    // is the exception and loads, and its fresh tab is not closed, yet it does not vouch for a
    // redirect to another address.
    AllowList emptyAllowList({});
    expectDecisions(emptyAllowList.list, {
        { "even the home page goes out", with(link("http://localhost:8080/"), [](Input& i) { i.mouseButton = 0; }),
          sentOut("http://localhost:8080/") },
        { "a page loaded from text stays in its fresh tab",
          with(link("about:blank"), [](Input& i) { i.mouseButton = 0; i.isRecentNewTab = true; }), loadsInPlace() },
        { "a page loaded from text is still no allowed start for a redirect",
          with(link("https://other.net/"), [](Input& i) { i.sourceURL = "about:blank"; }), sentOut("https://other.net/") },
    });

    // Has no patterns either, so the only difference from the list above is the allow-all switch.
    AllowList everything({});
    everything.list.setAllowAll(true);
    expectDecisions(everything.list, {
        { "everything stays", link("https://anywhere.net/"), loadsInPlace() },
    });
}

TEST(KVNavigationDecision, BlobsEngineDownloadsAndWebmailAttachmentsDownload)
{
    // With everything allowed, the list cannot send an address out, so each row shows the download
    // rules alone: either a download or a plain load.
    AllowList everything({});
    everything.list.setAllowAll(true);
    // Several parts have to come together: https, the exact host, an attid and view=att. The rows
    // below take away one of them at a time and expect an ordinary load. The other parameters may
    // vary, since disp=inline downloads just as disp=safe does.
    const char* attachment = "https://mail.google.com/mail/u/0/?ui=2&ik=1a2b&attid=0.1&th=123&view=att&disp=safe";
    expectDecisions(everything.list, {
        { "a blob", link("blob:https://example.com/8c1e"), download() },
        { "a blob in capitals", link("BLOB:https://example.com/8c1e"), download() },
        { "an engine download", with(link("https://example.com/file.zip"), [](Input& i) { i.engineMarksDownload = true; }), download() },
        { "a webmail attachment", link(attachment), download() },
        { "a webmail attachment in a subframe",
          with(link(attachment), [](Input& i) { i.target = Target::subframe; }), download() },
        { "webmail without the attachment id",
          link("https://mail.google.com/mail/u/0/?ui=2&th=123&view=att&disp=safe"), loadsInPlace() },
        { "webmail without the attachment view", link("https://mail.google.com/mail/u/0/?attid=0.1&view=pt"), loadsInPlace() },
        { "the webmail host is case-sensitive",
          link("https://Mail.google.com/mail/u/0/?attid=0.1&view=att&disp=safe"), loadsInPlace() },
        { "the webmail host must be secure", link("http://mail.google.com/mail/u/0/?attid=0.1&view=att&disp=safe"), loadsInPlace() },
        { "another webmail host is set",
          with(link(attachment), [](Input& i) { i.webmailHost = "webmail.example.com"; }), loadsInPlace() },
        { "the configured host's attachments",
          with(link("https://webmail.example.com/?attid=2&view=att&disp=inline"), [](Input& i) { i.webmailHost = "webmail.example.com"; }),
          download() },
        { "an ordinary page", link("https://example.com/"), loadsInPlace() },
    });
}

TEST(KVNavigationDecision, AnUnknownFrameIsJudgedAgainAtItsResponseInsteadOfBeingSentOut)
{
    // The frame matters only for addresses outside this list. Inside it a main frame and a
    // subframe both load, so there is nothing to put off.
    AllowList allowList({ "localhost:8080" });
    // The engine does not always tell whether a page or an embedded frame is loading. Sending out
    // at once could tear an embedded widget into the browser, and a plain load could let the page
    // leave, so the answer is postponed.
    auto unknown = [](std::string url) {
        return with(link(std::move(url)), [](Input& i) { i.target = Target::unknownFrame; i.mouseButton = 0; });
    };
    // Loads like loadsInPlace() but carries the mark that has the caller ask again once the
    // response names the frame.
    Decision later;
    later.judgeAgainAtResponse = true;
    // The mark is added to the policy and does not replace it: an outside download stays a
    // download and is still judged again.
    Decision laterDownload = download();
    laterDownload.judgeAgainAtResponse = true;
    expectDecisions(allowList.list, {
        { "inside loads", unknown("http://localhost:8080/frame"), loadsInPlace() },
        { "outside loads for now", unknown("https://widgets.other.net/embed"), later },
        { "outside and a download", with(unknown("https://other.net/f.zip"), [](Input& i) { i.engineMarksDownload = true; }), laterDownload },
        { "the engine's own empty page", unknown("about:blank"), loadsInPlace() },
        // At the response the engine says "main frame": the same inputs then send it out.
        { "the response of the main frame", with(unknown("https://widgets.other.net/embed"), [](Input& i) { i.target = Target::mainFrame; }),
          sentOut("https://widgets.other.net/embed") },
    });
}

TEST(KVNavigationDecision, TheTargetFrameIsInferredFromWhatTheEngineTells)
{
    using Type = KVNavigationType;
    // Hides the outer Case within this test. The facts are given by position, and the rows show
    // the order: new-window action, navigation type, user's click, redirect, load started by the
    // controller.
    struct Case {
        const char* what;
        Facts facts;
        Target target;
    };
    // The main frame is named only where the facts leave no doubt, since a wrong guess would send
    // an embedded frame to the browser, while an unknown frame is merely judged later. In these
    // rows a redirect turns a clicked link, a reload and the controller's own load from mainFrame
    // into unknownFrame.
    const Case cases[] = {
        { "a new-window action", { true, Type::linkClicked, true, false, false }, Target::newWindow },
        { "a load the controller started", { false, Type::other, false, false, true }, Target::mainFrame },
        { "a redirect of the controller's load", { false, Type::other, false, true, true }, Target::unknownFrame },
        { "a clicked link", { false, Type::linkClicked, true, false, false }, Target::mainFrame },
        { "a link clicked by a script", { false, Type::linkClicked, false, false, false }, Target::unknownFrame },
        { "a redirected link", { false, Type::linkClicked, true, true, false }, Target::unknownFrame },
        { "back or forward", { false, Type::backForward, false, false, false }, Target::mainFrame },
        { "a reload", { false, Type::reload, false, false, false }, Target::mainFrame },
        { "a redirected reload", { false, Type::reload, false, true, false }, Target::unknownFrame },
        { "a submitted form may be an embedded one", { false, Type::formSubmitted, true, false, false }, Target::unknownFrame },
        { "a resubmitted form", { false, Type::formResubmitted, true, false, false }, Target::unknownFrame },
        { "a frame loading or a script navigating", { false, Type::other, false, false, false }, Target::unknownFrame },
        { "a script navigating after a click", { false, Type::other, true, false, false }, Target::unknownFrame },
    };
    // Appends the row's description to a failure, so the remaining rows still run and each
    // mismatch can be told apart.
    for (const auto& testCase : cases)
        EXPECT_EQ(KVNavigationDecision::targetOf(testCase.facts), testCase.target) << testCase.what;
}

TEST(KVNavigationDecision, OnlyATopLevelPageRequestOutsideTheAllowListIsRefusedBeforeItLeaves)
{
    // The first pattern has no port and so covers the site on 8080. The second admits only the
    // login subdomain, which the rows about redirects within one site need.
    AllowList allow({ "http://127.0.0.1", "https://login.example.com/" });
    using Request = KVNavigationDecision::Request;
    // The two addresses differ in the last number of the host, and their ports are equal, so the
    // host alone decides. Dropping the first label leaves 0.0.1 and 0.0.2, which are different
    // root domains, so a start at the inside address cannot cover the outside one.
    const std::string inside = "http://127.0.0.1:8080/page";
    const std::string outside = "http://127.0.0.2:8080/form";
    // `refused` holds the address to hand out, or no value when the request may leave.
    struct Case {
        const char* what;
        Request request;
        std::optional<std::string> refused;
    };
    // Models a request whose destination the engine states. "document" means a top-level page,
    // "iframe" and "frame" mean embedded ones, and "empty" is what a script's fetch carries; only
    // the first may lead to a refusal.
    auto fetched = [](std::string url, std::optional<std::string> destination) {
        Request request;
        request.url = std::move(url);
        request.fetchDestination = std::move(destination);
        return request;
    };
    auto redirected = [](Request request, std::string from, std::string start) {
        request.redirectedFrom = std::move(from);
        request.navigationStart = std::move(start);
        return request;
    };
    // Where the engine adds no fetch metadata, the page's own address says what its top frame loads.
    auto unmarked = [](std::string url, std::string pageAddress, bool acceptsDocument) {
        // No destination is set, so the request must accept a document and belong to the page's
        // own address. That address equals the request's url or, after a redirect, the address
        // redirected from: the page at /go is redirected to outside.net/x and is refused. A
        // frame's url matches neither, and an empty page address refuses nothing.
        Request request;
        request.url = std::move(url);
        request.pageAddress = std::move(pageAddress);
        request.acceptsDocument = acceptsDocument;
        return request;
    };
    const Case cases[] = {
        { "top-level page outside", fetched(outside, "document"), outside },
        { "top-level page inside", fetched(inside, "document"), std::nullopt },
        { "frame outside", fetched(outside, "iframe"), std::nullopt },
        { "old-style frame outside", fetched(outside, "frame"), std::nullopt },
        { "image outside", fetched(outside, "image"), std::nullopt },
        { "script outside", fetched(outside, "script"), std::nullopt },
        { "fetch outside", fetched(outside, "empty"), std::nullopt },
        { "data address", fetched("data:text/html,<p>hi</p>", "document"), std::nullopt },
        { "about address", fetched("about:blank", "document"), std::nullopt },
        { "blob address", fetched("blob:http://127.0.0.1:8080/1234", "document"), std::nullopt },
        { "redirect from inside to outside", redirected(fetched(outside, "document"), inside, inside), outside },
        { "redirect inside one site", redirected(fetched("https://www.example.com/home", "document"), "https://login.example.com/",
                                                 "https://login.example.com/"), std::nullopt },
        { "redirect to another site", redirected(fetched("https://www.example.org/", "document"), "https://login.example.com/",
                                                 "https://login.example.com/"), "https://www.example.org/" },
        { "unmarked top-level page outside", unmarked("http://outside.net/", "http://outside.net/", true), "http://outside.net/" },
        { "unmarked redirect of the page", redirected(unmarked("http://outside.net/x", "http://127.0.0.1:8080/go", true),
                                                      "http://127.0.0.1:8080/go", "http://127.0.0.1:8080/go"), "http://outside.net/x" },
        { "unmarked frame outside", unmarked("http://outside.net/frame", "http://127.0.0.1:8080/page", true), std::nullopt },
        { "unmarked fetch of the page's address", unmarked("http://outside.net/", "http://outside.net/", false), std::nullopt },
        { "unmarked request of a page that says nothing", unmarked("http://outside.net/", "", true), std::nullopt },
    };
    for (const Case& row : cases)
        EXPECT_EQ(KVNavigationDecision::refusedTopLevelRequest(row.request, allow.list), row.refused) << row.what;

    // The same request that the first row saw refused now passes, so the switch overrides both
    // patterns and destination.
    allow.list.setAllowAll(true);
    EXPECT_EQ(KVNavigationDecision::refusedTopLevelRequest(fetched(outside, "document"), allow.list), std::nullopt);
}
