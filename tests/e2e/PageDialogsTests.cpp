#include "TestRunningSite.h"
#include "TestWait.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

TestHttpResponse titled(const std::string& title, const std::string& body = {})
{
    TestHttpResponse response;
    response.headers["Cache-Control"] = "no-store";
    response.body = "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    return response;
}

// The real application on a display of its own, with page script on. What the user saw is told
// by the application's log and its windows, what the page did by the requests the server gets.
struct DialogsSite : TestRunningSite {
    static constexpr const char* name = "Dialogs Demo";

    explicit DialogsSite(const std::string& homePage)
    {
        makeApplication(name, server.url(homePage));
        storeSiteSettings({ { "enableJavaScript", true } });
        storeFile("behavior.json", { { "dontSendToPreviousPageOnDelete", false }, { "version", 1.1 } });
    }


    std::vector<unsigned long> windowsNamedAfterTheApplication() { return display.visibleWindowsNamed(std::string("^") + name + "$"); }
    bool waitForQuestion()
    {
        return testWaitUntil([&] { return windowsNamedAfterTheApplication().size() > 1; }, 30s);
    }
    bool waitForNoQuestion()
    {
        return testWaitUntil([&] { return windowsNamedAfterTheApplication().size() == 1; }, 30s);
    }
    // Keys to the question, the newest of the application's windows.
    bool toQuestion(std::vector<std::string> arguments)
    {
        auto windows = windowsNamedAfterTheApplication();
        if (windows.size() < 2)
            return false;
        arguments.insert(arguments.begin(), { "windowfocus", "--sync", std::to_string(windows.back()) });
        return display.xdotool(arguments).has_value();
    }
};

std::string basic(const std::string& user, const std::string& password)
{
    std::string pair = user + ":" + password;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    std::string header = std::string("Basic ") + encoded;
    g_free(encoded);
    return header;
}

} // namespace

// A Basic-protected home page shows the sign-in sheet naming its host; typing the right user name
// and password (Tab between them, Return to log in) loads the page.
TEST(PageDialogs, ABasicProtectedPageLoadsAfterTheRightCredentials)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    DialogsSite site("/staff");
    const std::string expected = basic("ann", "open sesame");
    site.server.handle("/staff", [expected](const TestHttpRequest& request) {
        auto header = request.headers.find("authorization");
        if (header != request.headers.end() && header->second == expected)
            return titled("Staff only", "<img src='/signed-in'>");
        TestHttpResponse refused = titled("Refused");
        refused.status = 401;
        refused.headers["WWW-Authenticate"] = "Basic realm=\"Staff\"";
        return refused;
    });
    site.server.handle("/signed-in", [](const TestHttpRequest&) { return titled("seen"); });
    site.launch();
    ASSERT_TRUE(site.waitForQuestion()) << site.process->output();
    EXPECT_TRUE(site.process->waitForOutput("a page asks for a sign-in on 127.0.0.1", 10s)) << site.process->output();
    ASSERT_TRUE(site.toQuestion({ "type", "--delay", "30", "ann" }));
    ASSERT_TRUE(site.toQuestion({ "key", "Tab" }));
    ASSERT_TRUE(site.toQuestion({ "type", "--delay", "30", "open sesame" }));
    ASSERT_TRUE(site.toQuestion({ "key", "Return" }));
    ASSERT_TRUE(site.server.waitForRequest("/signed-in", 30s)) << site.process->output();
    EXPECT_TRUE(site.waitForNoQuestion());
    EXPECT_EQ(site.process->output().find("open sesame"), std::string::npos) << "the password is never logged";
}

// The page's confirm() gives true for OK and false for Cancel; the page reports it by loading
// /result with the value.
TEST(PageDialogs, ConfirmIsTrueForOkAndFalseForCancel)
{
    TEST_NEEDS_X11(TestX11Only::findsWindows);
    DialogsSite site("/ask");
    site.server.handle("/ask", [](const TestHttpRequest&) {
        return titled("Ask", "<script>addEventListener('load', () => setTimeout(() => {"
                             " location = '/result?value=' + confirm('Go on?'); }, 0));</script>");
    });
    // The first answer's page goes back to ask once more, so one run sees both answers.
    site.server.handle("/result", [](const TestHttpRequest& request) {
        return titled("Result", request.query == "value=true" ? "<meta http-equiv='refresh' content='0; url=/ask?again'>" : "");
    });
    site.launch();
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = { { "Return", "value=true" }, { "Escape", "value=false" } };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        size_t before = site.server.requestCount("/result");
        if (&testCase != &cases[0]) {
            ASSERT_TRUE(testWaitUntil([&] { return site.server.requestCount("/ask") >= 2; }, 30s));
        }
        ASSERT_TRUE(site.waitForQuestion()) << site.process->output();
        ASSERT_TRUE(site.toQuestion({ "key", testCase.key }));
        ASSERT_TRUE(testWaitUntil([&] { return site.server.requestCount("/result") > before; }, 30s)) << site.process->output();
        std::string query;
        for (const auto& request : site.server.requests())
            if (request.path == "/result")
                query = request.query;
        EXPECT_EQ(query, testCase.expected);
    }
}
