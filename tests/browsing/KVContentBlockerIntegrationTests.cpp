/*
 * Runs the ads content blocker against a real WebKit view and a local HTTP server. Blocking is
 * judged by the requests that reach the server, and hiding by the computed display of page
 * elements. A test asks for the list on a view, turns the main loop until the completion answers,
 * and only then loads a page, because the answers arrive through that loop. Each blocker is given
 * a store folder in a temporary home, so a second blocker on the same folder plays the part of the
 * next application start. The downloaded copy is fed in as a function, which lets a test change it
 * between checks.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestLogCapture.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "TestWebProcesses.h"
#include "engine/browsing/AdsContentBlockRefresh.h"
#include "engine/browsing/KVContentBlocker.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestPageView.h"

#include <csignal>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// A page with an advertisement image and an ordinary one; the ordinary one shows that the page's
// images were all asked for by the time the load ends.
class AdSite {
public:
    AdSite()
    {
        // The no-store headers on the page and its images keep a repeated load from being served
        // out of a cache. Without them a count could stay the same although nothing was blocked.
        m_server.handle("/page.html", [](const TestHttpRequest&) {
            return TestHttpResponse { .headers = { { "Cache-Control", "no-store" } },
                                      .body = R"(<!DOCTYPE html><body><img src="/ads/banner.png"><img src="/tracker/pixel.png"><img src="/images/photo.png"></body>)" };
        });
        // The bodies are not decodable images. That does not matter here, since only the arrival
        // of a request is counted, not what the page draws.
        for (const char* path : { "/ads/banner.png", "/tracker/pixel.png", "/images/photo.png" }) {
            m_server.handle(path, [](const TestHttpRequest&) {
                return TestHttpResponse { .contentType = "image/png", .headers = { { "Cache-Control", "no-store" } }, .body = "png" };
            });
        }
    }

    std::string pageUrl() const { return m_server.url("/page.html"); }
    // The counts run for the whole life of the server and are never reset, so a test with several
    // loads compares against the running total or a value taken earlier.
    size_t adRequests() const { return m_server.requestCount("/ads/banner.png"); }
    size_t photoRequests() const { return m_server.requestCount("/images/photo.png"); }
    // Blocked by the downloaded list only.
    size_t trackerRequests() const { return m_server.requestCount("/tracker/pixel.png"); }

private:
    TestHttpServer m_server;
};

// Matches the banner but neither the pixel nor the photo. A pixel request therefore tells the two
// lists apart: it arrives under these rules and is blocked under the downloaded ones.
const char* const adRules = R"([{"trigger": {"url-filter": "/ads/"}, "action": {"type": "block"}}])";
// What the published list adds to the application's own.
const char* const downloadedRules = R"([{"trigger": {"url-filter": "/ads/"}, "action": {"type": "block"}},
                                        {"trigger": {"url-filter": "/tracker/"}, "action": {"type": "block"}}])";

// Counts the calls instead of noting just one, so a request answered twice, or one that should
// stay unanswered, shows up in the number.
struct Completion {
    int calls = 0;
    bool added = false;
    // The returned function writes through this object's address, so the object must stay in place
    // until the answer has come or can no longer come.
    KVContentBlocker::Completion callback()
    {
        return [this](bool result) {
            ++calls;
            added = result;
        };
    }
};

// Turns WebKit's asynchronous query into a plain call by iterating the main loop until the
// callback has run. The callback fills a local of this function through the data pointer.
std::vector<std::string> storedIdentifiers(WebKitUserContentFilterStore* store)
{
    struct Identifiers {
        bool done = false;
        std::vector<std::string> names;
    } identifiers;
    webkit_user_content_filter_store_fetch_identifiers(
        store, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Identifiers*>(data);
            KVGStrv names(webkit_user_content_filter_store_fetch_identifiers_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result));
            // The array ends with a null entry. The check on the pointer itself covers a finish
            // call that returned no array, which leaves the names empty.
            for (gchar** name = names.get(); name && *name; ++name)
                answer->names.push_back(*name);
            // Set after the names are copied, since the wait below ends as soon as it sees this
            // flag.
            answer->done = true;
        },
        &identifiers);
    EXPECT_TRUE(testWaitUntilIterating([&] { return identifiers.done; }, 20s));
    return identifiers.names;
}

// Compares the whole list, not just membership: a second identifier left in the store, such as one
// from a list compiled aside, fails this as much as a missing one does.
bool storeHoldsTheList(WebKitUserContentFilterStore* store)
{
    return storedIdentifiers(store) == std::vector<std::string> { KVContentBlocker::contentBlockingRulesIdentifier };
}

// Gives the digest as lowercase hexadecimal text, the form in which the tests compare it with the
// content of the blocker's digest file.
std::string sha256(const std::string& text)
{
    KVGChars digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
    return digest.get();
}

// The ends of the background compiles of a downloaded copy.
struct Updates {
    // Holds one entry per finished compile, in order, true when the copy compiled. The size tells
    // that a compile ended and the entry tells how.
    std::vector<bool> ended;
    KVContentBlocker::UpdateHandler handler()
    {
        return [this](bool compiled) { ended.push_back(compiled); };
    }
};

} // namespace

TEST(KVContentBlocker, TheApplicationsOwnListBlocksAdRequestsUntilItIsRemoved)
{
    TestTemporaryHome home;
    AdSite site;
    // No downloaded copy in this home: the rules are the application's own rules.json.
    KVContentBlocker blocker(home.dataHome() + "/ContentRuleLists");
    TestPageView page;

    Completion completion;
    blocker.addContentBlocker(page.view(), nullptr, completion.callback());
    ASSERT_TRUE(testWaitUntilIterating([&] { return completion.calls == 1; }, 60s));
    ASSERT_TRUE(completion.added);

    ASSERT_TRUE(page.load(site.pageUrl()));
    // Checked before the advertisement count, because zero banner requests mean something only
    // once the page is known to have asked for its images.
    ASSERT_EQ(site.photoRequests(), 1u);
    EXPECT_EQ(site.adRequests(), 0u) << "the advertisement never reached the server";

    // Removal acts on later loads, so the page is loaded again. The photo count then goes from 1
    // to 2 and the banner count from 0 to 1.
    blocker.removeContentBlocker(page.view());
    ASSERT_TRUE(page.load(site.pageUrl()));
    ASSERT_EQ(site.photoRequests(), 2u);
    EXPECT_EQ(site.adRequests(), 1u) << "without the list the advertisement loads again";

    EXPECT_TRUE(storeHoldsTheList(blocker.store())) << "removal leaves the compiled list in the store";
}

TEST(KVContentBlocker, CompilesOnceForEveryViewAndEveryLaterStart)
{
    TestTemporaryHome home;
    std::string storePath = home.dataHome() + "/ContentRuleLists";
    AdSite site;
    int compiles = 0;
    // Counts how often the rules are read, which stands in for the number of compiles, as the
    // blocker asks for the rules when it has to compile.
    auto source = [&]() -> std::optional<std::string> {
        ++compiles;
        return adRules;
    };

    {
        KVContentBlocker blocker(storePath, source);
        TestPageView first, second;
        Completion firstDone, secondDone;
        // Both views start before anything is compiled: they wait for the same compile.
        blocker.addContentBlocker(first.view(), nullptr, firstDone.callback());
        blocker.addContentBlocker(second.view(), nullptr, secondDone.callback());
        ASSERT_TRUE(testWaitUntilIterating([&] { return firstDone.calls == 1 && secondDone.calls == 1; }, 60s));
        EXPECT_TRUE(firstDone.added && secondDone.added);
        EXPECT_EQ(compiles, 1);

        // Loads the page in the second view, the one that joined a compile already asked for, to
        // show that it received the list as well and not just an answer.
        ASSERT_TRUE(second.load(site.pageUrl()));
        EXPECT_EQ(site.photoRequests(), 1u);
        EXPECT_EQ(site.adRequests(), 0u);
    }

    // The next start finds the compiled list and does not read the rules again.
    KVContentBlocker restarted(storePath, source);
    TestPageView page;
    Completion done;
    restarted.addContentBlocker(page.view(), nullptr, done.callback());
    ASSERT_TRUE(testWaitUntilIterating([&] { return done.calls == 1; }, 60s));
    EXPECT_TRUE(done.added);
    // Still 1 from the block above: the first blocker is gone by now, so the compiled list can
    // only have come from the store folder.
    EXPECT_EQ(compiles, 1);
    ASSERT_TRUE(page.load(site.pageUrl()));
    EXPECT_EQ(site.adRequests(), 0u);
}

// A page load may be waiting for the completion, so a failure must still answer, with false. An
// unanswered request would leave such a page waiting.
TEST(KVContentBlocker, BadOrMissingRulesAddNothingButStillComplete)
{
    struct Case {
        const char* name;
        std::optional<std::string> rules;
    };
    const Case cases[] = {
        { "not JSON", std::string("[{\"trigger\": ") },
        { "not a rule list", std::string(R"({"trigger": {"url-filter": "/ads/"}})") },
        { "a rule without an action", std::string(R"([{"trigger": {"url-filter": "/ads/"}}])") },
        { "no rules at all", std::nullopt },
    };
    // One server serves all the rows while each row gets its own home, so the store starts empty
    // every time but the request counts keep growing.
    AdSite site;
    size_t photos = 0;
    for (const auto& row : cases) {
        TestTemporaryHome home;
        KVContentBlocker blocker(home.dataHome() + "/ContentRuleLists", [&] { return row.rules; });
        TestPageView page;
        Completion done;
        blocker.addContentBlocker(page.view(), nullptr, done.callback());
        ASSERT_TRUE(testWaitUntilIterating([&] { return done.calls == 1; }, 60s)) << row.name;
        EXPECT_FALSE(done.added) << row.name;

        // Taken before the load so that the check below asks for exactly one more banner request,
        // whatever the earlier rows added.
        size_t ads = site.adRequests();
        ASSERT_TRUE(page.load(site.pageUrl())) << row.name;
        EXPECT_EQ(site.photoRequests(), ++photos) << row.name;
        EXPECT_EQ(site.adRequests(), ads + 1) << row.name << ": the page loads, without blocking";
    }
}

TEST(KVContentBlocker, ACancelledRequestIsNeverAnswered)
{
    TestTemporaryHome home;
    KVContentBlocker blocker(home.dataHome() + "/ContentRuleLists", [] { return std::optional<std::string>(adRules); });
    TestPageView gone, staying;
    Completion goneDone, stayingDone;
    // Takes over the reference that g_cancellable_new returns instead of adding another one.
    KVGObjectRef<GCancellable> cancellable = KVGObjectRef<GCancellable>::adopt(g_cancellable_new());

    blocker.addContentBlocker(gone.view(), cancellable.get(), goneDone.callback());
    // The test does not turn the main loop between the request and its cancellation, so the
    // cancellation comes before this test has let any asynchronous answer be delivered.
    g_cancellable_cancel(cancellable.get());
    // Asked for after the cancellation, this request shows that cancelling one view's request does
    // not take the list away from another view.
    blocker.addContentBlocker(staying.view(), nullptr, stayingDone.callback());
    ASSERT_TRUE(testWaitUntilIterating([&] { return stayingDone.calls == 1; }, 60s));
    // Whatever came first is over once the later request is answered.
    ASSERT_TRUE(testWaitUntilIterating([] { return !g_main_context_pending(nullptr); }, 5s));
    // A missing call can only be checked once nothing is left to run, which is why the loop is
    // drained first.
    EXPECT_EQ(goneDone.calls, 0);
    EXPECT_TRUE(stayingDone.added);
}

TEST(KVContentBlocker, ABrowsingViewHoldsItsFirstPageForTheListAndTheBroadcastTurnsBlockingOff)
{
    AdSite site;
    auto& settings = KVSettingsManager::sharedManager();
    // Set before the window exists, so that the first tab already opens with blocking on.
    settings.setBlockAds(true);
    TestBrowserWindow browser;
    browser.tabs.openUrl(site.pageUrl());
    // Waits for both conditions: the photo request arrives while the page is still loading, and
    // before the load starts the view may not be loading either.
    ASSERT_TRUE(testWaitUntilIterating([&] { return site.photoRequests() == 1 && !browser.selected().webview()->isLoading(); }, 60s));
    EXPECT_TRUE(browser.selected().abLoaded);
    EXPECT_EQ(site.adRequests(), 0u) << "the first page waited for the list";

    settings.setBlockAds(false);
    // The setting and the broadcast are two separate steps here, and the open view learns of the
    // change through the broadcast. The refresh then loads the page without the list.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { false });
    browser.selected().refresh();
    ASSERT_TRUE(testWaitUntilIterating([&] { return site.photoRequests() == 2 && !browser.selected().webview()->isLoading(); }, 60s));
    EXPECT_EQ(site.adRequests(), 1u) << "without the list the advertisement loads again";
}

TEST(KVContentBlocker, ADownloadedListNestedTooDeeplyGivesWayToTheApplicationsOwnList)
{
    TestTemporaryHome home;
    std::string downloaded = AdsContentBlockRefresh::destinationUrl();
    // The destination is used as a file path, and its folder does not exist in a fresh home, so it
    // is created before the first write.
    ASSERT_TRUE(KVFileManager::createFolder(std::filesystem::path(downloaded).parent_path().string()));
    auto own = KVAtomicFile::read(std::string(SITEWRAP_TEST_RESOURCES_DIR) + "/rules.json");
    ASSERT_TRUE(own);

    const std::string usable = R"([{"trigger": {"url-filter": "/ads/"}, "action": {"type": "block"}}])";
    ASSERT_TRUE(KVAtomicFile::write(downloaded, usable));
    // Shows first that a usable downloaded copy is preferred. Otherwise the fallback at the end
    // could pass merely because downloaded copies were never read.
    EXPECT_EQ(KVContentBlocker::rulesString(), usable);

    // The engine would be handed a list it parses by recursion.
    std::string deep = "[{\"trigger\": {\"url-filter\": \"/ads/\"}, \"action\": {\"type\": \"block\"}, \"deep\": "
        + std::string(100000, '[') + std::string(100000, ']') + "}]";
    // The brackets balance, 100000 opened and 100000 closed, and the rule has both a trigger and
    // an action. Nesting depth is thus what sets this copy apart from the accepted one.
    ASSERT_TRUE(KVAtomicFile::write(downloaded, deep));
    EXPECT_EQ(KVContentBlocker::rulesString(), *own);
}

TEST(KVContentBlocker, ADifferentDownloadedCopyIsCompiledAsideAndSwappedIntoTheOpenViewsThatHoldTheList)
{
    TestTemporaryHome home;
    std::string storePath = home.dataHome() + "/ContentRuleLists";
    AdSite site;
    std::optional<std::string> downloaded = std::string(downloadedRules);
    int fallbackReads = 0;
    auto fallback = [&]() -> std::optional<std::string> {
        ++fallbackReads;
        return adRules;
    };
    // Reads the variable by reference at each call, so assigning to it later in the test is all it
    // takes to publish a new copy.
    auto copy = [&] { return downloaded; };

    {
        KVContentBlocker blocker(storePath, fallback, copy);
        Updates updates;
        blocker.setUpdateHandler(updates.handler());
        TestPageView holding, removed;
        Completion holdingDone, removedDone;
        // Starts as true, the failing value, so the expectation below holds only if the callback
        // really ran and found no finished update.
        bool updateEndedWhenAnswered = true;
        blocker.addContentBlocker(holding.view(), nullptr, [&](bool added) {
            holdingDone.callback()(added);
            updateEndedWhenAnswered = !updates.ended.empty();
        });
        blocker.addContentBlocker(removed.view(), nullptr, removedDone.callback());
        ASSERT_TRUE(testWaitUntilIterating([&] { return holdingDone.calls == 1 && removedDone.calls == 1; }, 60s));
        EXPECT_TRUE(holdingDone.added);
        EXPECT_EQ(fallbackReads, 1) << "with no compiled list, the application's own list is compiled first";
        EXPECT_FALSE(updateEndedWhenAnswered) << "the view was answered without waiting for the downloaded copy's compile";
        // Done before the test waits for the update to end, so that the swap meets one view that
        // holds the list and one that has given it up.
        blocker.removeContentBlocker(removed.view());

        ASSERT_TRUE(testWaitUntilIterating([&] { return updates.ended.size() == 1; }, 60s));
        EXPECT_TRUE(updates.ended[0]);
        ASSERT_TRUE(holding.load(site.pageUrl()));
        EXPECT_EQ(site.photoRequests(), 1u);
        EXPECT_EQ(site.adRequests(), 0u);
        // The application's own rules let the pixel through, so zero here proves that the
        // downloaded list replaced them in this view.
        EXPECT_EQ(site.trackerRequests(), 0u) << "the open view blocks with the downloaded list, without a restart";

        ASSERT_TRUE(removed.load(site.pageUrl()));
        EXPECT_EQ(site.adRequests(), 1u) << "a view that took the list out is not given the new one";
        EXPECT_EQ(site.trackerRequests(), 1u);

        // The digest names the copy that the stored list was compiled from. The restarted blocker
        // below finds the same copy and has nothing to compile.
        EXPECT_EQ(KVAtomicFile::read(blocker.digestPath()), sha256(downloadedRules));
        EXPECT_TRUE(storeHoldsTheList(blocker.store())) << "the list compiled aside is gone once the fixed one holds it";
    }

    // The next start finds the downloaded list under the fixed identifier, and compiles nothing.
    KVContentBlocker restarted(storePath, fallback, copy);
    Updates updates;
    restarted.setUpdateHandler(updates.handler());
    TestPageView page;
    Completion done;
    restarted.addContentBlocker(page.view(), nullptr, done.callback());
    ASSERT_TRUE(testWaitUntilIterating([&] { return done.calls == 1; }, 60s));
    EXPECT_TRUE(done.added);
    // The copy is checked once the answer is out, from the main loop.
    ASSERT_TRUE(testWaitUntilIterating([] { return !g_main_context_pending(nullptr); }, 5s));
    EXPECT_FALSE(restarted.isUpdating()) << "an unchanged copy is not compiled again";
    EXPECT_TRUE(updates.ended.empty());
    EXPECT_EQ(fallbackReads, 1);
    // Stands at 1 from the view without a list. The loads below must leave it there, which shows
    // that the downloaded rules still block the pixel.
    size_t trackers = site.trackerRequests();
    ASSERT_TRUE(page.load(site.pageUrl()));
    EXPECT_EQ(site.trackerRequests(), trackers);

    // The copy that comes next cannot be compiled: the previous list stays, in the view and stored.
    TestLogCapture log("Sitewrap-browsing");
    // A rule without an action parses as JSON but does not compile, so the failure comes from the
    // compile and not from reading the copy.
    downloaded = std::string(R"([{"trigger": {"url-filter": "/ads/"}}])");
    restarted.useDownloadedCopy();
    EXPECT_TRUE(restarted.isUpdating());
    ASSERT_TRUE(testWaitUntilIterating([&] { return updates.ended.size() == 1; }, 60s));
    EXPECT_FALSE(updates.ended[0]);
    EXPECT_EQ(log.count("Ads block list not compiled, the previous list stays"), 1u);
    ASSERT_TRUE(page.load(site.pageUrl()));
    EXPECT_EQ(site.trackerRequests(), trackers);
    // The digest must keep describing the list that is really stored. If the refused copy's digest
    // were written, the store would be taken for a list it does not hold.
    EXPECT_EQ(KVAtomicFile::read(restarted.digestPath()), sha256(downloadedRules));
    restarted.useDownloadedCopy();
    EXPECT_FALSE(restarted.isUpdating()) << "a refused copy is not tried again in the same launch";
}

TEST(KVContentBlocker, EveryPageHidingByIdOrClassAndHidingBySiteAreAppliedPageByPageAndYieldToTheListsExceptions)
{
    // Hidden by the downloaded list on every page: by class, by id, and by an attribute (which
    // stays the engine's); on the pages of this site and of another; the list's exception exempts
    // every load of one page, so its every-page and site hiding too.
    const std::string list = nlohmann::json::array({
        { { "trigger", { { "url-filter", ".*" } } }, { "action", { { "type", "css-display-none" }, { "selector", ".ad-generic, #AD-id" } } } },
        { { "trigger", { { "url-filter", ".*" } } }, { "action", { { "type", "css-display-none" }, { "selector", "[data-ad]" } } } },
        { { "trigger", { { "url-filter", ".*" }, { "if-domain", { "127.0.0.1" } } } }, { "action", { { "type", "css-display-none" }, { "selector", "body > .site-only" } } } },
        { { "trigger", { { "url-filter", ".*" }, { "if-domain", { "*elsewhere.example" } } } }, { "action", { { "type", "css-display-none" }, { "selector", "#content" } } } },
        { { "trigger", { { "url-filter", ".*" }, { "if-top-url", { "/exempt\\.html" } } } }, { "action", { { "type", "ignore-previous-rules" } } } },
    }).dump();
    // The script adds and renames elements 50 ms after it runs, to test hiding on content that was
    // not there at first. The title is set last, so a changed title means that all the other
    // changes are done.
    const std::string body = R"(<div class="ad-generic" id="byClass">a</div><div id="AD-id">b</div><div data-ad id="byAttribute">c</div>
        <div class="content" id="content">d</div><div class="site-only" id="bySite">h</div><div id="later">e</div><iframe id="frame" src="/frame.html"></iframe>
        <script>
          setTimeout(() => {
            document.getElementById("later").className = "ad-generic";
            const added = document.createElement("p");
            added.id = "added";
            added.innerHTML = "<span class='ad-generic' id='nested'>f</span>";
            document.body.appendChild(added);
            document.title = "changed";
          }, 50);
        </script>)";
    TestHttpServer server;
    // Both addresses serve the same body, so any difference in what is hidden comes from the rules
    // and not from the page.
    for (const char* path : { "/page.html", "/exempt.html" })
        server.handle(path, [body](const TestHttpRequest&) { return TestHttpResponse { .body = "<!DOCTYPE html><html><head><title>page</title></head><body>" + body + "</body></html>" }; });
    server.handle("/frame.html", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = "<!DOCTYPE html><body><div class='ad-generic' id='inFrame'>g</div></body>" };
    });

    TestTemporaryHome home;
    // The fallback rules only block and hide nothing, so all the hiding seen below must come from
    // the downloaded list.
    KVContentBlocker blocker(home.dataHome() + "/ContentRuleLists", [] { return std::optional<std::string>(adRules); },
                             [&] { return std::optional<std::string>(list); });
    Updates updates;
    blocker.setUpdateHandler(updates.handler());
    // Routes the browser's blocker hooks to this test's own blocker. They hold it by reference, so
    // it is declared before the window and outlives it.
    KVBrowsingServices services = TestBrowserWindow::systemServices();
    services.contentBlocker.initializeContentBlocker = [&](KVWebViewController& controller, std::function<void()> ready) {
        // The result is dropped and the page goes ahead in either case, as a view without a list
        // should still load.
        blocker.addContentBlocker(controller.webview()->webView(), nullptr, [ready = std::move(ready)](bool) { ready(); });
    };
    services.contentBlocker.removeContentBlocker = [&](KVWebViewController& controller) {
        blocker.removeContentBlocker(controller.webview()->webView());
    };
    services.contentBlocker.webProcessReplaced = [&](KVWebViewController& controller) { blocker.webProcessReplaced(controller.webview()->webView()); };
    KVSettingsManager::sharedManager().setBlockAds(true);
    // The page's own script needs this. With scripts off the title would never change and the
    // waits below would run out.
    KVSettingsManager::sharedManager().setEnableJavaScript(true);
    TestBrowserWindow browser(services);
    KVWebViewController& controller = browser.selected();
    controller.loadRequest(server.url("/page.html"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return updates.ended.size() == 1; }, 60s));
    ASSERT_TRUE(updates.ended[0]);
    EXPECT_FALSE(blocker.pageHidingTable().empty());

    // Reads the computed display of each element. The frame's document can be reached because it
    // comes from the same server, and an element that is not there reads as "missing" instead of
    // raising an error.
    auto shownPage = [&] {
        auto shown = TestPageView::evaluateIn(controller.webview()->webView(), R"((() => {
            const display = (element) => element ? getComputedStyle(element).display : "missing";
            const frame = document.getElementById("frame").contentDocument;
            return { byClass: display(document.getElementById("byClass")), byId: display(document.getElementById("AD-id")),
                     byAttribute: display(document.getElementById("byAttribute")), content: display(document.getElementById("content")),
                     bySite: display(document.getElementById("bySite")),
                     later: display(document.getElementById("later")), nested: display(document.getElementById("nested")),
                     inFrame: display(frame && frame.getElementById("inFrame")) };
        })())");
        // A failed evaluation becomes a null value, which equals neither expected object, so it
        // fails the comparison.
        return shown.value_or(nlohmann::json());
    };
    auto displays = [&](const std::string& url) {
        controller.loadRequest(url);
        EXPECT_TRUE(testWaitUntilIterating([&] { return controller.webview()->title() == "changed" && !controller.webview()->isLoading(); }, 30s));
        return shownPage();
    };
    // The content element stays visible because its rule is limited to another site's domain,
    // which shows that site rules are not applied everywhere.
    nlohmann::json hidden = { { "byClass", "none" }, { "byId", "none" }, { "byAttribute", "none" }, { "content", "block" }, { "bySite", "none" },
                              { "later", "none" }, { "nested", "none" }, { "inFrame", "none" } };
    EXPECT_EQ(displays(server.url("/page.html")), hidden) << "hidden, also what the page adds or renames later, and inside its frame";

    // A new web process after a crash hides as the old one did.
    std::set<pid_t> serving = testWebProcessesUnder(::getpid());
    ASSERT_FALSE(serving.empty());
    // Marks the current document. The mark lives in the page's script state, so it is lost when a
    // new web process loads the page again.
    ASSERT_TRUE(TestPageView::evaluateIn(controller.webview()->webView(), "window.beforeTheCrash = true"));
    for (pid_t pid : serving)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(testWaitUntilIterating([&] {
        if (controller.webview()->isLoading() || controller.webview()->title() != "changed")
            return false;
        // The title alone could still be the one from before the crash. Only a false answer proves
        // that a new document is running, and no answer within two seconds means trying again.
        auto old = TestPageView::evaluateIn(controller.webview()->webView(), "window.beforeTheCrash === true", 2s);
        return old && *old == false;
    }, 30s));
    EXPECT_EQ(shownPage(), hidden) << "after the web process ended and the page loaded again";

    // These are the elements' natural displays: the nested one is a span and so inline, the others
    // are div elements and so block. The frame is exempt too, since the exception goes by the top
    // page's address.
    nlohmann::json shown = { { "byClass", "block" }, { "byId", "block" }, { "byAttribute", "block" }, { "content", "block" }, { "bySite", "block" },
                             { "later", "block" }, { "nested", "inline" }, { "inFrame", "block" } };
    EXPECT_EQ(displays(server.url("/exempt.html")), shown) << "the page the exception names hides nothing the list hides on every page";

    // The page-by-page hiding leaves with the list.
    KVSettingsManager::sharedManager().setBlockAds(false);
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { false });
    // The same address that hid these elements now shows them all, including the one matched by
    // attribute, so both the engine's hiding and the page-by-page hiding are gone.
    EXPECT_EQ(displays(server.url("/page.html")), shown);
    KVSettingsManager::sharedManager().setEnableJavaScript(false);
}
