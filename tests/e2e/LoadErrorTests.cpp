#include "TestRunningSite.h"
#include "TestProcess.h"
#include "TestWait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The application's window carries the application's name, not the page's; what the view shows
// is read from the application's log, which names the error page it put up, and from the server.
struct LoadErrorSite : TestRunningSite {
    explicit LoadErrorSite(const std::string& homeUrl) { makeApplication("Error Demo", homeUrl); }

    bool waitForLog(const std::string& line)
    {
        return testWaitUntil([&] { return process->output().find(line) != std::string::npos; }, 60s);
    }
};

const std::string errorPageFor127 = "The error page \"Can\u2019t open 127.0.0.1\" stands in for the page";

} // namespace

TEST(LoadErrors, ASelfSignedSiteIsRefusedAndTheErrorPageNamesTheHost)
{
    TestHttpServer secure(TestHttpServer::Tls { TestHttpServer::selfSignedCertificatePem("127.0.0.1") });
    secure.handle("/home", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><head><title>Secret</title></head><body>secret</body></html>";
        return response;
    });
    LoadErrorSite site(secure.url("/home"));
    site.launch();
    ASSERT_TRUE(site.waitForLog("The certificate of 127.0.0.1 was refused")) << site.process->output();
    ASSERT_TRUE(site.waitForLog(errorPageFor127)) << site.process->output();
    EXPECT_EQ(secure.requestCount("/home"), 0u);
}

TEST(LoadErrors, AClosedPortShowsTheErrorPageAndTryAgainLoadsThePageOnceTheServerIsUp)
{
    uint16_t port = 0;
    {
        TestHttpServer taken;
        port = taken.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/home";
    LoadErrorSite site(url);
    site.launch();
    ASSERT_TRUE(site.waitForLog(errorPageFor127)) << site.process->output();

    TestHttpServer server({}, port);
    server.handle("/home", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><head><title>Home</title></head><body>home</body></html>";
        return response;
    });
    // The button has the page's focus: Enter presses it, as a click would, with no script. The log
    // line comes as the error page starts loading, and a key that arrives before it is drawn is
    // lost, so Enter is pressed until the page asks the server.
    for (int attempt = 0; server.requestCount("/home") == 0; ++attempt) {
        ASSERT_LT(attempt, 60) << site.process->output();
        ASSERT_TRUE(site.display.xdotool({ "key", "Return" }));
        server.waitForRequest("/home", 500ms);
    }
    EXPECT_EQ(server.requestCount("/home"), 1u);

}
