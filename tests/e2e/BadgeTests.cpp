#include "DemoSite.h"
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVBundle.h"
#include "page/TestLauncherListener.h"
#include "page/TestNotificationServer.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The demo application as `scripts/run-demo` makes it: the demo site is its social site, and the
// inbox page, counting up on its own, badges the launcher and announces every rise.
TEST(Badge, TheDemoInboxCountingUpReachesTheLauncherAndAnnouncesEachRise)
{
    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestNotificationServer notifications(bus.address());
    TestLauncherListener launcher(bus.address());
    TestHttpServer site(demoSiteRoot());
    registerDemoHandlers(site);
    // A message arrives a little slower than the application polls, so each poll sees at most one more.
    TestSiteApplication application(home, "Badge Demo", site.url("/unread.html?count=1&interval=3500"), { "--unread-site", "127.0.0.1" });

    auto process = application.launch(bus);
    ASSERT_TRUE(launcher.waitForCount(1)) << process->output();
    ASSERT_TRUE(testWaitUntilIterating([&] { return !launcher.updates().empty() && launcher.updates().back().count >= 3; }, 30s))
        << process->output();
    const size_t heard = launcher.updates().size();
    ASSERT_TRUE(testWaitUntilIterating([&] { return notifications.notifications().size() >= heard; }, 10s)) << process->output();
    process->signal(SIGTERM);
    EXPECT_EQ(process->waitForExit(30s), 0) << process->output();

    const std::string appUri = "application://" + KVBundle(application.bundlePath()).bundleIdentifier() + ".desktop";
    std::vector<std::string> expected, announced;
    int64_t previous = 0;
    for (size_t index = 0; index < heard; ++index) {
        const auto& update = launcher.updates()[index];
        EXPECT_EQ(update.appUri, appUri);
        EXPECT_TRUE(update.visible);
        EXPECT_GT(update.count, previous) << "the count only rises here";
        previous = update.count;
        expected.push_back(std::to_string(update.count) + " New Messages.");
    }
    // Polls after the last one counted may have added more before the application quit.
    for (size_t index = 0; index < heard; ++index) {
        announced.push_back(notifications.notifications()[index].summary);
        EXPECT_EQ(notifications.notifications()[index].body, "127.0.0.1");
    }
    EXPECT_EQ(announced, expected);
}
