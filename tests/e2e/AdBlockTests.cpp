#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/browsing/AdsContentBlockRefresh.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVUserDefaults.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// Blocks the tracker, which the application's own list does not know.
const std::string publishedList = R"([{"trigger": {"url-filter": "/ads/"}, "action": {"type": "block"}},
                                      {"trigger": {"url-filter": "/tracker/"}, "action": {"type": "block"}}])";
const std::string listTag = "\"published-1\"";

std::string sha256(const std::string& text)
{
    KVGChars digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
    return digest.get();
}

// The site: a page that reloads itself once everything on it has loaded or been blocked, so an open
// view keeps asking for the tracker for as long as nothing blocks it.
class ReloadingSite {
public:
    ReloadingSite()
    {
        m_server.handle("/page", [](const TestHttpRequest&) {
            return TestHttpResponse { .headers = { { "Cache-Control", "no-store" } },
                                      .body = "<!DOCTYPE html><title>Ad site</title><body>"
                                              "<img src=\"/tracker/pixel.png\"><img src=\"/images/photo.png\">"
                                              "<script>addEventListener('load', () => setTimeout(() => location.reload(), 100));</script>"
                                              "</body>" };
        });
        for (const char* path : { "/tracker/pixel.png", "/images/photo.png" }) {
            m_server.handle(path, [this, path](const TestHttpRequest&) {
                if (std::string(path) == "/images/photo.png" && !m_photoSeen.exchange(true))
                    m_firstPhoto.set_value();
                return TestHttpResponse { .contentType = "image/png", .headers = { { "Cache-Control", "no-store" } }, .body = "png" };
            });
        }
    }

    std::string pageUrl() const { return m_server.url("/page"); }
    size_t pages() const { return m_server.requestCount("/page"); }
    size_t trackers() const { return m_server.requestCount("/tracker/pixel.png"); }
    std::shared_future<void> firstPhoto() const { return m_firstPhotoSeen; }

    // Waits for a load that starts after this call and ends, then says whether its tracker reached
    // the server: the reload after next proves the next load is over.
    testing::AssertionResult nextLoadAsksForTheTracker(TestProcess& process)
    {
        size_t start = pages();
        if (!testWaitUntil([&] { return pages() >= start + 1; }, 60s))
            return testing::AssertionFailure() << "no reload: " << process.output();
        size_t trackersBefore = trackers();
        if (!testWaitUntil([&] { return pages() >= start + 2; }, 60s))
            return testing::AssertionFailure() << "no second reload: " << process.output();
        return trackers() > trackersBefore ? testing::AssertionSuccess() : testing::AssertionFailure();
    }

private:
    std::atomic<bool> m_photoSeen = false;
    std::promise<void> m_firstPhoto;
    std::shared_future<void> m_firstPhotoSeen = m_firstPhoto.get_future().share();
    TestHttpServer m_server;
};

} // namespace

// The published list answers 3 s late: the first page does not wait for it, the open view blocks
// with it once it is compiled, the next start blocks with it from the first page, and an unchanged
// list is answered "not modified" and compiled no more.
TEST(AdBlock, TheDownloadedListReachesTheOpenViewWithoutHoldingTheFirstPageAndIsKeptForTheNextStart)
{
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    ReloadingSite site;
    std::atomic<bool> listAnsweredAfterThePage = false;
    std::atomic<int> notModified = 0;
    TestHttpServer listServer;
    listServer.handle("/list.json", [&](const TestHttpRequest& request) {
        auto tag = request.headers.find("if-none-match");
        if (tag != request.headers.end() && tag->second == listTag) {
            ++notModified;
            return TestHttpResponse { .status = 304, .headers = { { "ETag", listTag } } };
        }
        // Held until the page has asked for its images (at most a minute), then 3 s more.
        listAnsweredAfterThePage = site.firstPhoto().wait_for(60s) == std::future_status::ready;
        return TestHttpResponse { .contentType = "application/json", .headers = { { "ETag", listTag } }, .body = publishedList,
                                  .delay = 3s };
    });

    TestSiteApplication application(home, "Ad Demo", site.pageUrl());
    const std::string settingsPath = application.settingsFolder() + "settings.json";
    auto settings = nlohmann::json::parse(KVAtomicFile::read(settingsPath).value_or("null"), nullptr, false);
    settings["blockAds"] = true;
    std::ofstream(settingsPath, std::ios::trunc) << settings.dump();
    KVUserDefaults(KVUserDefaults::pathForBundleIdentifier(KVBundle(application.bundlePath()).bundleIdentifier()))
        .setObjectForKey(listServer.url("/list.json"), AdsContentBlockRefresh::refreshURLDefaultsKey);
    const std::string storePath = application.settingsFolder() + "ContentRuleLists";
    const std::string digestPath = storePath + ".source-sha256";
    const std::string storedList = storePath + "/ContentRuleList-ContentBlockingRules";

    {
        TestProcess process({ application.executable() }, application.environment(bus));
        ASSERT_TRUE(listServer.waitForRequest("/list.json", 60s)) << process.output();
        ASSERT_TRUE(testWaitUntil([&] { return KVAtomicFile::read(digestPath) == sha256(publishedList); }, 60s)) << process.output();
        EXPECT_TRUE(listAnsweredAfterThePage) << "the first page waited for the published list";
        EXPECT_GE(site.trackers(), 1u) << "the application's own list lets the tracker through";
        EXPECT_FALSE(site.nextLoadAsksForTheTracker(process)) << "the open view blocks with the published list, without a restart";
        process.signal(SIGTERM);
        ASSERT_EQ(process.waitForExit(30s), 0) << process.output();
    }
    ASSERT_TRUE(std::filesystem::exists(storedList));
    const auto compiledAt = std::filesystem::last_write_time(storedList);
    const size_t trackersBefore = site.trackers();

    TestProcess process({ application.executable() }, application.environment(bus));
    ASSERT_TRUE(testWaitUntil([&] { return notModified == 1; }, 60s)) << process.output();
    EXPECT_FALSE(site.nextLoadAsksForTheTracker(process)) << process.output();
    EXPECT_EQ(site.trackers(), trackersBefore) << "the next start blocks with it from the first page";
    process.signal(SIGTERM);
    ASSERT_EQ(process.waitForExit(30s), 0) << process.output();
    EXPECT_EQ(listServer.requestCount("/list.json"), 2u);
    EXPECT_EQ(std::filesystem::last_write_time(storedList), compiledAt) << "an unchanged list is not compiled again";
    EXPECT_EQ(KVAtomicFile::read(digestPath), sha256(publishedList));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(storePath), {}), 1) << "nothing compiled aside is left";
}
