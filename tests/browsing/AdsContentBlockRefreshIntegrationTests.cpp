/*
 * Runs the download of the ad-blocking list against a local HTTP server and a temporary home
 * folder, then looks at what reached the disk, the callback and the server. The early tests cover
 * a single fetch: where the list is stored, which answers may replace an existing copy and how
 * failures are reported. The later ones cover the watcher, which fetches when blocking is on, and
 * the stored validators that let an unchanged list be answered without a body. Requests are
 * asynchronous, so a test waits for a callback before it checks results.
 */
#include "TestHttpServer.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/browsing/AdsContentBlockRefresh.h"
#include "engine/browsing/KVContentBlocker.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVUserDefaults.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A small list with a single rule. Tests compare the stored file with this text byte for byte, so
// the download has to be saved unchanged.
const std::string listBody = R"([{"trigger": {"url-filter": "/ads/"}, "action": {"type": "block"}}])";

// Turns the asynchronous fetch into a blocking call. The callback fills a local variable and the
// wait ends as soon as it has a value. An empty result means that no answer came within 60
// seconds, which is why callers assert on it before they read its fields.
std::optional<AdsContentBlockRefresh::Outcome> fetch(const std::string& url, const std::string& destination)
{
    std::optional<AdsContentBlockRefresh::Outcome> outcome;
    AdsContentBlockRefresh::fetchListToPath(url, destination, [&](const AdsContentBlockRefresh::Outcome& result) { outcome = result; });
    testWaitUntilIterating([&] { return outcome.has_value(); }, 60s);
    return outcome;
}

} // namespace

TEST(AdsContentBlockRefresh, TheListFromTheSettingLandsInTheCachesFolderAndIsCompiledFromThere)
{
    // The temporary home has to outlive the rest of the test, since the expected paths below are
    // built from its cache folder.
    TestTemporaryHome home;
    TestHttpServer server;
    server.handle("/lists/easylist_content_blocker.json", [](const TestHttpRequest&) {
        return TestHttpResponse { .contentType = "application/json", .body = listBody };
    });
    // The address goes into the user defaults before `refreshURL()` is read, because that function
    // takes it from there.
    KVUserDefaults::standardUserDefaults().setObjectForKey(server.url("/lists/easylist_content_blocker.json"),
                                                           AdsContentBlockRefresh::refreshURLDefaultsKey);
    ASSERT_EQ(AdsContentBlockRefresh::refreshURL(), server.url("/lists/easylist_content_blocker.json"));
    const std::string destination = home.cacheHome() + "/" + KVBundle::mainBundle().bundleIdentifier() + "/easylist_content_blocker.json";
    EXPECT_EQ(AdsContentBlockRefresh::destinationUrl(), destination);
    EXPECT_FALSE(AdsContentBlockRefresh::isDownloadedFileExist());
    EXPECT_NE(KVContentBlocker::rulesString(), listBody) << "before the fetch, the application's own list";

    // The counter lets the wait tell that the callback has run even if it delivers neither a path
    // nor an error.
    int calls = 0;
    std::optional<std::string> path;
    std::optional<KVError> error;
    AdsContentBlockRefresh::loadFileAsyncWithUrl(AdsContentBlockRefresh::refreshURL(),
                                                 [&](const std::optional<std::string>& p, const std::optional<KVError>& e) {
                                                     ++calls;
                                                     path = p;
                                                     error = e;
                                                 });
    ASSERT_TRUE(testWaitUntilIterating([&] { return calls == 1; }, 60s));
    EXPECT_EQ(path, destination);
    EXPECT_FALSE(error);
    EXPECT_TRUE(AdsContentBlockRefresh::isDownloadedFileExist());
    EXPECT_EQ(KVAtomicFile::read(destination), listBody);
    // The same call gave a different text before the download, so the choice of list isn't settled
    // by the first call.
    EXPECT_EQ(KVContentBlocker::rulesString(), listBody);

    // The completion has already run, so the request must have arrived and a short wait is enough.
    auto request = server.waitForRequest("/lists/easylist_content_blocker.json", 1s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
}

TEST(AdsContentBlockRefresh, OnlyACompleteOkAnswerReplacesTheCopy)
{
    // `status` is the one expected at the end of the exchange, after a redirect has been followed.
    // `error` tells whether the fetch reports an error besides it: a plain 404 or 500 does not
    // count as one.
    struct Case {
        const char* name;
        TestHttpResponse response;
        unsigned status;
        bool error;
    };
    // The 500 answer carries a valid list, which shows that the status decides and not the body.
    // The redirect leads to a path without a handler, hence 404 rather than 302. The last body has
    // 50 * 1024 * 1024 = 52,428,800 bytes: the answer starts with status 200 but ends in an error,
    // so a 200 alone does not mean that a list was received.
    const Case cases[] = {
        { "not found", TestHttpResponse { .status = 404, .body = "no such list" }, 404, false },
        { "a server error", TestHttpResponse { .status = 500, .body = listBody }, 500, false },
        { "a redirect's target is missing", TestHttpResponse { .status = 302, .headers = { { "Location", "/missing" } } }, 404, false },
        { "50 MB of list", TestHttpResponse { .body = std::string(50 * 1024 * 1024, ' ') }, 200, true },
    };
    for (const auto& row : cases) {
        // A new home and server for each row keep the files of one case out of the folder count of
        // the next.
        TestTemporaryHome home;
        TestHttpServer server;
        server.handle("/list.json", [&](const TestHttpRequest&) { return row.response; });
        const std::string destination = home.cacheHome() + "/app/list.json";
        std::filesystem::create_directories(home.cacheHome() + "/app");
        // An earlier copy has to exist, otherwise the test could not tell a refused answer from
        // one that was never stored.
        ASSERT_TRUE(KVAtomicFile::write(destination, "previous copy"));

        auto outcome = fetch(server.url("/list.json"), destination);
        ASSERT_TRUE(outcome) << row.name;
        EXPECT_EQ(outcome->status, row.status) << row.name;
        EXPECT_EQ(outcome->error.has_value(), row.error) << row.name;
        EXPECT_FALSE(outcome->written) << row.name;
        EXPECT_EQ(KVAtomicFile::read(destination), "previous copy") << row.name;
        // One entry is the earlier copy itself. A partial download or a validators file left
        // beside it would make the count 2.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.cacheHome() + "/app"), {}), 1) << row.name << ": no leftovers";
    }
}

TEST(AdsContentBlockRefresh, ANotFoundListWritesNothingAndAnUnreachableOneReportsTheError)
{
    TestTemporaryHome home;
    const std::string destination = home.cacheHome() + "/com.sitewrap.Test/list.json";
    {
        // This server has no handler for the path and therefore answers 404.
        TestHttpServer server;
        auto outcome = fetch(server.url("/list.json"), destination);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, 404u);
        EXPECT_FALSE(outcome->written);
        EXPECT_FALSE(std::filesystem::exists(destination));
    }

    // A port nobody listens on.
    auto outcome = fetch(std::string(TestSiteApplication::closedLocalUrl) + "list.json", destination);
    ASSERT_TRUE(outcome);
    // Status 0 stands for no HTTP answer at all, so here the error is what tells the caller what
    // happened.
    EXPECT_EQ(outcome->status, 0u);
    ASSERT_TRUE(outcome->error);
    EXPECT_FALSE(outcome->error->description.empty());
    EXPECT_FALSE(std::filesystem::exists(destination));

    // Text that is not an address still has to reach the callback with an error; without that call
    // a caller would wait in vain.
    outcome = fetch("not a url", destination);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->error);

    // An empty 200 is an answer, but there is nothing to write.
    TestHttpServer empty;
    empty.handle("/list.json", [](const TestHttpRequest&) { return TestHttpResponse { .body = "" }; });
    outcome = fetch(empty.url("/list.json"), destination);
    ASSERT_TRUE(outcome);
    // A 200 without an error can still leave no file, so a caller that needs the list must look at
    // `written` or at the file, not at the status.
    EXPECT_EQ(outcome->status, 200u);
    EXPECT_FALSE(outcome->error);
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST(AdsContentBlockRefresh, NamesTheCopyAfterTheListsLastPathComponent)
{
    // The name is the last path component with the query removed and percent escapes decoded:
    // `my%20list.json?version=3` gives `my list.json`. Where no usable component exists, a fixed
    // name takes its place. That includes `..`, which would otherwise point at the parent of the
    // folder the copy belongs in.
    const std::pair<const char*, const char*> cases[] = {
        { "https://easylist-downloads.adblockplus.org/easylist_content_blocker.json", "easylist_content_blocker.json" },
        { "https://example.com/lists/my%20list.json?version=3", "my list.json" },
        { "https://example.com/", "AdsContentBlockRules.json" },
        { "https://example.com/lists/..", "AdsContentBlockRules.json" },
        { "not a url", "AdsContentBlockRules.json" },
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(AdsContentBlockRefresh::fileNameForUrl(url), name) << url;
}

namespace {

// A fetch sent after another has been sent reaches the server after it: once this one has been
// answered, a list request that was started before it has arrived too.
void waitForEarlierFetches(const TestHttpServer& server)
{
    // The path has no handler, so the 404 checked below both proves that the server has answered
    // and leaves this destination unwritten.
    const std::string destination = std::filesystem::temp_directory_path() / "sitewrap-barrier-not-written";
    auto outcome = fetch(server.url("/barrier"), destination);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->status, 404u);
}

} // namespace

TEST(AdsContentBlockRefresh, TheListIsFetchedOnlyWhileBlockingIsOnAndOncePerLaunch)
{
    TestTemporaryHome home;
    TestHttpServer server;
    server.handle("/list.json", [](const TestHttpRequest&) { return TestHttpResponse { .contentType = "application/json", .body = listBody }; });
    // The watcher's condition captures this variable by reference, so the test switches blocking
    // on and off by assigning to it.
    bool blocking = false;
    int completions = 0;
    std::optional<KVError> lastError;
    // The returned object has to be kept: the watching lasts as long as it lives, as the end of
    // this test shows by resetting one.
    auto watching = AdsContentBlockRefresh::refreshWhileBlocking([&] { return blocking; }, server.url("/list.json"),
                                                                  [&](const std::optional<std::string>&, const std::optional<KVError>& error) {
                                                                      ++completions;
                                                                      lastError = error;
                                                                  });

    // Started with blocking off, and a change that leaves it off.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { false });
    // A request that must not happen cannot be waited for. The barrier gives a wrongly started
    // fetch time to arrive before the count is read.
    waitForEarlierFetches(server);
    EXPECT_EQ(server.requestCount("/list.json"), 0u);
    EXPECT_EQ(completions, 0);

    // The flag changes before the notification is posted, so a watcher that asks its condition
    // while handling the notification sees the new value.
    blocking = true;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { true });
    ASSERT_TRUE(testWaitUntilIterating([&] { return completions == 1; }, 60s));
    EXPECT_FALSE(lastError);
    EXPECT_EQ(server.requestCount("/list.json"), 1u);
    EXPECT_EQ(KVAtomicFile::read(AdsContentBlockRefresh::destinationUrl()), listBody);

    // Off and on again in the same launch: the list is already fresh.
    blocking = false;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { false });
    blocking = true;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { true });
    waitForEarlierFetches(server);
    // Still the one request from before: after a successful fetch, turning blocking on again does
    // not start another.
    EXPECT_EQ(server.requestCount("/list.json"), 1u);

    // A fetch that is left out does not call the completion either, so callers cannot count on one
    // call per notification.
    EXPECT_EQ(completions, 1);

    // A watching that has ended fetches nothing when blocking is turned on afterwards.
    bool laterBlocking = false;
    // The completion may be null. Blocking is off at this point, so creating the watcher sends
    // nothing, and it is ended before the flag changes.
    auto ended = AdsContentBlockRefresh::refreshWhileBlocking([&] { return laterBlocking; }, server.url("/list.json"), nullptr);
    ended.reset();
    laterBlocking = true;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { true });
    waitForEarlierFetches(server);
    // The first watcher is still alive and hears this notification too, but it already has its
    // list. An unchanged count therefore covers both watchers.
    EXPECT_EQ(server.requestCount("/list.json"), 1u);
}

TEST(AdsContentBlockRefresh, BlockingOnAtStartFetchesAtOnceAndAnUnreachableListIsTriedAgainWhenBlockingIsTurnedOn)
{
    TestTemporaryHome home;
    {
        TestHttpServer server;
        server.handle("/list.json", [](const TestHttpRequest&) { return TestHttpResponse { .body = listBody }; });
        int completions = 0;
        // No notification is posted in this block, so the fetch has to come from the call itself,
        // which finds blocking on.
        auto watching = AdsContentBlockRefresh::refreshWhileBlocking([] { return true; }, server.url("/list.json"),
                                                                      [&](const std::optional<std::string>&, const std::optional<KVError>&) { ++completions; });
        ASSERT_TRUE(testWaitUntilIterating([&] { return completions == 1; }, 60s));
        EXPECT_EQ(server.requestCount("/list.json"), 1u);
    }

    bool blocking = true;
    // Holds one entry per completion, so its size counts the attempts and each entry keeps that
    // attempt's error.
    std::vector<std::optional<KVError>> errors;
    auto watching = AdsContentBlockRefresh::refreshWhileBlocking(
        [&] { return blocking; }, std::string(TestSiteApplication::closedLocalUrl) + "list.json",
        [&](const std::optional<std::string>&, const std::optional<KVError>& error) { errors.push_back(error); });
    ASSERT_TRUE(testWaitUntilIterating([&] { return errors.size() == 1; }, 60s));
    EXPECT_TRUE(errors[0]);
    blocking = false;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { false });
    blocking = true;
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::blockAds, { true });
    // A failed attempt does not use up the one fetch per launch: the next change to blocking tries
    // again. The success in the block above, with another watcher and address, does not prevent
    // it.
    ASSERT_TRUE(testWaitUntilIterating([&] { return errors.size() == 2; }, 60s));
    EXPECT_TRUE(errors[1]);
}

TEST(AdsContentBlockRefresh, AnUnchangedListIsAnsweredNotModifiedAndNeitherDownloadedNorWritten)
{
    TestTemporaryHome home;
    TestHttpServer server;
    // The quotes belong to the value of an entity tag and have to survive being stored and sent
    // back.
    const std::string entityTag = "\"list-1\"";
    const std::string lastModified = "Wed, 16 Dec 2026 10:00:00 GMT";
    // Answers like a real list server: 304 to a request that names the current version.
    server.handle("/list.json", [&](const TestHttpRequest& request) {
        // The test server keys request headers by lower-case names, so lookups have to use that
        // spelling.
        auto tag = request.headers.find("if-none-match");
        if (tag != request.headers.end() && tag->second == entityTag)
            return TestHttpResponse { .status = 304, .headers = { { "ETag", entityTag } } };
        return TestHttpResponse { .contentType = "application/json",
                                  .headers = { { "ETag", entityTag }, { "Last-Modified", lastModified } },
                                  .body = listBody };
    });
    const std::string destination = home.cacheHome() + "/app/list.json";
    // The validators are kept in a file of their own, whose path follows from that of the copy, so
    // the list itself stays exactly as received.
    const std::string validators = AdsContentBlockRefresh::validatorsPath(destination);

    auto outcome = fetch(server.url("/list.json"), destination);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 200u);
    EXPECT_TRUE(outcome->written);
    auto first = server.waitForRequest("/list.json", 1s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->headers.count("if-none-match"), 0u) << "nothing to compare with yet";
    // One `Name: value` line per validator, each ended by a newline.
    EXPECT_EQ(KVAtomicFile::read(validators), "ETag: " + entityTag + "\nLast-Modified: " + lastModified + "\n");

    // The local copy is changed on purpose: a 304 must leave it as it is.
    ASSERT_TRUE(KVAtomicFile::write(destination, "kept copy"));
    outcome = fetch(server.url("/list.json"), destination);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 304u);
    EXPECT_FALSE(outcome->written);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(KVAtomicFile::read(destination), "kept copy");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both stored values go back unchanged, each in its own conditional header. The handler looks
    // at the tag alone, so the date is checked here.
    EXPECT_EQ(requests[1].headers["if-none-match"], entityTag);
    EXPECT_EQ(requests[1].headers["if-modified-since"], lastModified);

    // Without the copy the validators are not sent: a 304 would leave no list at all.
    std::filesystem::remove(destination);
    outcome = fetch(server.url("/list.json"), destination);
    ASSERT_TRUE(outcome);
    // The validators file was not removed, and the handler would answer 304 to the stored tag. A
    // 200 thus proves that the fetch checked for the copy and sent no tag.
    EXPECT_EQ(outcome->status, 200u);
    EXPECT_EQ(KVAtomicFile::read(destination), listBody);
}
