#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestWait.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVHistoryManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestPageView.h"

#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

const std::string refusedTitle = "Can\u2019t open 127.0.0.1";

TestHttpResponse titled(const std::string& title)
{
    TestHttpResponse response;
    response.body = "<html><head><title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
    return response;
}

// A port nothing listens on: a server took it and went away.
uint16_t closedPort()
{
    TestHttpServer taken;
    return taken.port();
}

std::string closedUrl(uint16_t port, const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

bool waitForTitle(KVWebViewController& controller, const std::string& title)
{
    return testWaitUntilIterating([&] { return !controller.webview()->isLoading() && controller.webview()->title() == title; }, 30s);
}

std::string pageText(KVWebViewController& controller)
{
    auto text = TestPageView::evaluateIn(controller.webview()->webView(), "document.body.innerText");
    return text && text->is_string() ? text->get<std::string>() : "";
}

// Opens `url` in the window's tab and waits for our page in its place: the address stays the one
// that failed, and the failure is no visit. Answers the page's text.
std::string openAndReadErrorPage(TestBrowserWindow& browser, const std::string& url)
{
    KVWebViewController& controller = browser.selected();
    browser.tabs.openUrl(url);
    EXPECT_TRUE(waitForTitle(controller, refusedTitle)) << controller.webview()->title();
    EXPECT_TRUE(controller.showsLoadErrorPage());
    EXPECT_EQ(controller.webview()->url(), url);
    EXPECT_FALSE(KVHistoryManager::sharedManager().getUrlByName(refusedTitle));
    return pageText(controller);
}

// The error pages are read by script here; the page itself needs none.
class LoadErrors : public testing::Test {
protected:
    LoadErrors() { KVSettingsManager::sharedManager().setEnableJavaScript(true); }
    ~LoadErrors() override { KVSettingsManager::sharedManager().setEnableJavaScript(false); }
};

} // namespace

TEST_F(LoadErrors, AClosedPortShowsThePageNamingTheHostAndTryAgainLoadsThePageOnceAServerListens)
{
    const uint16_t port = closedPort();
    const std::string url = closedUrl(port, "/page");
    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    const std::string text = openAndReadErrorPage(browser, url);
    EXPECT_NE(text.find("127.0.0.1 refused the connection."), std::string::npos) << text;
    EXPECT_NE(text.find("Try Again"), std::string::npos) << text;

    TestHttpServer server({}, port);
    server.handle("/page", [](const TestHttpRequest&) { return titled("Back again"); });
    ASSERT_TRUE(TestPageView::evaluateIn(controller.webview()->webView(), "document.getElementById('try-again').click(); true"));
    ASSERT_TRUE(waitForTitle(controller, "Back again")) << controller.webview()->title();
    EXPECT_FALSE(controller.showsLoadErrorPage());
    EXPECT_EQ(controller.webview()->url(), url);
    EXPECT_EQ(server.requestCount("/page"), 1u);
}

// The engine refuses such a port without any failure: the view used to stay empty.
TEST_F(LoadErrors, ABlockedPortShowsThePageInsteadOfAnEmptyView)
{
    TestBrowserWindow browser;
    const std::string text = openAndReadErrorPage(browser, "http://127.0.0.1:1/inbox");
    EXPECT_NE(text.find("on port 1,"), std::string::npos) << text;
}

TEST_F(LoadErrors, TheNetworkComingBackReloadsEachViewShowingTheErrorPageOncePerChange)
{
    const uint16_t port = closedPort();
    TestHttpServer other;
    other.handle("/fine", [](const TestHttpRequest&) { return titled("Fine"); });
    TestBrowserWindow first, second, fine;
    first.tabs.openUrl(closedUrl(port, "/one"));
    second.tabs.openUrl(closedUrl(port, "/two"));
    fine.tabs.openUrl(other.url("/fine"));
    ASSERT_TRUE(waitForTitle(first.selected(), refusedTitle));
    ASSERT_TRUE(waitForTitle(second.selected(), refusedTitle));
    ASSERT_TRUE(waitForTitle(fine.selected(), "Fine"));

    TestHttpServer server({}, port);
    for (const char* path : { "/one", "/two" })
        server.handle(path, [path](const TestHttpRequest&) { return titled(std::string("Page ") + (path + 1)); });
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    // Going offline retries nothing; coming back twice in a row retries each page once.
    g_signal_emit_by_name(monitor, "network-changed", FALSE);
    EXPECT_TRUE(first.selected().showsLoadErrorPage());
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    ASSERT_TRUE(waitForTitle(first.selected(), "Page one")) << first.selected().webview()->title();
    ASSERT_TRUE(waitForTitle(second.selected(), "Page two")) << second.selected().webview()->title();
    EXPECT_EQ(server.requestCount("/one"), 1u);
    EXPECT_EQ(server.requestCount("/two"), 1u);
    // A page that loaded is left alone.
    EXPECT_EQ(other.requestCount("/fine"), 1u);
}

TEST_F(LoadErrors, ASelfSignedCertificateIsRefusedWithThePageNamingTheHostAndTheReason)
{
    TestHttpServer secure(TestHttpServer::Tls { TestHttpServer::selfSignedCertificatePem("127.0.0.1") });
    secure.handle("/secret", [](const TestHttpRequest&) { return titled("Secret"); });
    TestHttpServer plain;
    plain.handle("/between", [](const TestHttpRequest&) { return titled("Between"); });
    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    ASSERT_EQ(secure.url("/secret").rfind("https://127.0.0.1:", 0), 0u);
    // Refused every time: no exception is kept for the host after the first refusal.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // A page between the attempts, so the second refusal is not the first one still shown.
        browser.tabs.openUrl(plain.url("/between"));
        ASSERT_TRUE(waitForTitle(controller, "Between")) << controller.webview()->title();
        browser.tabs.openUrl(secure.url("/secret"));
        ASSERT_TRUE(waitForTitle(controller, refusedTitle)) << controller.webview()->title();
        EXPECT_TRUE(controller.showsLoadErrorPage());
        const std::string text = pageText(controller);
        EXPECT_NE(text.find("The identity of 127.0.0.1 could not be verified"), std::string::npos) << text;
        EXPECT_NE(text.find("self-signed"), std::string::npos) << text;
        EXPECT_EQ(secure.requestCount("/secret"), 0u);
    }
}

TEST_F(LoadErrors, AnAddressHoldingMarkupIsShownAsText)
{
    const uint16_t port = closedPort();
    const std::string url = closedUrl(port, "/a?q='<b>bold</b>'&x=\"<img src=y onerror=z>\"");
    TestBrowserWindow browser;
    KVWebViewController& controller = browser.selected();
    browser.tabs.openUrl(url);
    ASSERT_TRUE(waitForTitle(controller, refusedTitle));
    auto elements = TestPageView::evaluateIn(controller.webview()->webView(), "document.querySelectorAll('b, img, script').length");
    ASSERT_TRUE(elements);
    EXPECT_EQ(*elements, 0);
    // Whatever the engine made of the address, the page shows exactly that text.
    const std::string shown = controller.webview()->url();
    auto address = TestPageView::evaluateIn(controller.webview()->webView(), "document.querySelector('.address').textContent");
    ASSERT_TRUE(address && address->is_string());
    EXPECT_EQ(address->get<std::string>(), shown);
}

TEST_F(LoadErrors, ADownloadAStoppedLoadAndAnAllowListRefusalLeaveThePageAsItWas)
{
    TestHttpServer server;
    server.handle("/page", [&](const TestHttpRequest&) {
        TestHttpResponse response = titled("Start");
        response.body = "<html><head><title>Start</title></head><body><a id='file' href='/file.bin'>file</a>"
                        "</body></html>";
        return response;
    });
    server.handle("/slow", [](const TestHttpRequest&) {
        TestHttpResponse response = titled("Slow");
        response.delay = 20s;
        return response;
    });
    server.handle("/file.bin", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.contentType = "application/octet-stream";
        response.headers["Content-Disposition"] = "attachment; filename=file.bin";
        response.body = "bytes";
        return response;
    });
    KVWhiteListManager& allowList = KVWhiteListManager::sharedManager();
    allowList.setAllowAll(false);
    allowList.setAllowPatterns(true);
    allowList.addPattern(server.url("/"));
    KVBrowsingServices services(TestBrowserWindow::systemServices());
    std::vector<std::string> sentOut;
    services.desktop.openInDefaultBrowser = [&](const std::string& url, bool) { sentOut.push_back(url); };
    {
        TestBrowserWindow browser(services);
        KVWebViewController& controller = browser.selected();
        browser.tabs.openUrl(server.url("/page"));
        ASSERT_TRUE(waitForTitle(controller, "Start"));
        controller.loadRequest(server.url("/slow"));
        ASSERT_TRUE(testWaitUntilIterating([&] { return server.requestCount("/slow") > 0; }, 30s));
        controller.stop();
        ASSERT_TRUE(testWaitUntilIterating([&] { return !controller.webview()->isLoading(); }, 30s));
        EXPECT_FALSE(controller.showsLoadErrorPage());
        EXPECT_EQ(controller.webview()->title(), "Start");

        ASSERT_TRUE(TestPageView::evaluateIn(controller.webview()->webView(), "document.getElementById('file').click(); true"));
        ASSERT_TRUE(testWaitUntilIterating([&] { return server.requestCount("/file.bin") > 0; }, 30s));
        ASSERT_TRUE(testWaitUntilIterating([&] { return !controller.webview()->isLoading(); }, 30s));
        controller.loadRequest("http://127.0.0.2:9/elsewhere");
        ASSERT_TRUE(testWaitUntilIterating([&] { return !sentOut.empty(); }, 30s)) << controller.webview()->url() << " " << controller.webview()->title();
        ASSERT_TRUE(testWaitUntilIterating([&] { return !controller.webview()->isLoading(); }, 30s));

        EXPECT_FALSE(controller.showsLoadErrorPage());
        EXPECT_EQ(controller.webview()->title(), "Start");
        EXPECT_EQ(controller.webview()->url(), server.url("/page"));
        EXPECT_EQ(sentOut, std::vector<std::string> { "http://127.0.0.2:9/elsewhere" });
    }
    allowList.removeAllPatterns();
    allowList.setAllowAll(true);
}
