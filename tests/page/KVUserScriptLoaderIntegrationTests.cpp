#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/page/KVUserScriptLoader.h"
#include "logic/page/KVScriptsManager.h"
#include "logic/page/KVStylesManager.h"
#include "page/TestPageView.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A site whose pages hold their end back until the test lets them go: user content is rebuilt
// when a page commits, and must be in place before that page's document ends.
class GatedSite {
public:
    GatedSite()
    {
        for (const char* path : { "/styled/page.html", "/plain/page.html" }) {
            m_server.handle(path, [this](const TestHttpRequest&) {
                // A new address every time, so the engine never answers the gate from its cache.
                std::string gate = "/gate.js?" + std::to_string(++m_pages);
                return TestHttpResponse { .headers = { { "Cache-Control", "no-store" } },
                                          .body = R"(<!DOCTYPE html><html><head>
                    <script>window.atParse = [typeof kvAPIHelper, typeof wkWebview_getLink];</script>
                    </head><body><p id="text">text</p><script src=")" + gate + R"("></script></body></html>)" };
            });
        }
        m_server.handle("/gate.js", [this](const TestHttpRequest&) {
            std::shared_future<void> gate;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                gate = m_gate;
            }
            // Only the page's own script waits, and never longer than a slow test would.
            gate.wait_for(10s);
            return TestHttpResponse { .contentType = "text/javascript",
                                      .headers = { { "Cache-Control", "no-store" } },
                                      .body = "window.gatePassed = true;" };
        });
        close();
    }

    std::string url(const std::string& path) const { return m_server.url(path); }

    void close()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_opener = std::promise<void>();
        m_gate = m_opener.get_future().share();
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_opener.set_value();
    }

private:
    std::mutex m_lock;
    std::promise<void> m_opener;
    std::shared_future<void> m_gate;
    std::atomic<int> m_pages { 0 };
    TestHttpServer m_server;
};

// A view that rebuilds its user content at every commit, as the web view controller does, and
// then lets the page finish.
struct InjectingPage {
    TestTemporaryHome home;
    KVStylesManager styles { home.path() + "/userstyles.json" };
    KVScriptsManager scripts { home.path() + "/userscripts.json" };
    GatedSite site;
    TestPageView page;
    std::vector<std::string> committed;

    InjectingPage()
    {
        KVUserScriptLoader::loadUserScripts(page.contentManager(), "about:blank", styles, scripts);
        page.onCommit = [this](const std::string& url) {
            committed.push_back(url);
            KVUserScriptLoader::loadUserScripts(page.contentManager(), url, styles, scripts);
            // The new user content travels to the web process on the same channel as a script
            // evaluation, while the gate's answer comes through the network process: waiting for
            // one evaluation first keeps a busy machine from ending the page with the old content.
            page.evaluate("0");
            site.open();
        };
    }

    bool load(const std::string& path)
    {
        site.close();
        return page.load(site.url(path)) && page.evaluate("window.gatePassed") == true;
    }

    std::string colourOf(const std::string& id)
    {
        auto colour = page.evaluate("getComputedStyle(document.getElementById('" + id + "')).color");
        return colour && colour->is_string() ? colour->get<std::string>() : "<none>";
    }
};

} // namespace

TEST(KVUserScriptLoader, AUserStyleChangesMatchingPagesOnly)
{
    InjectingPage injecting;
    injecting.styles.addRuleState("Red text", 1);
    injecting.styles.addScriptForRule("p {\n  color: rgb(255, 0, 0);\n}", "Red text");
    injecting.styles.addPatternForRuleState("*/styled/*", "Red text", 1);

    ASSERT_TRUE(injecting.load("/styled/page.html"));
    EXPECT_EQ(injecting.colourOf("text"), "rgb(255, 0, 0)");
    EXPECT_EQ(injecting.page.evaluate("document.querySelectorAll('style').length"), 1);

    ASSERT_TRUE(injecting.load("/plain/page.html"));
    EXPECT_EQ(injecting.colourOf("text"), "rgb(0, 0, 0)");
    EXPECT_EQ(injecting.page.evaluate("document.querySelectorAll('style').length"), 0);

    // Switching the rule off takes effect at the next navigation.
    injecting.styles.setStateForRule(0, "Red text");
    ASSERT_TRUE(injecting.load("/styled/page.html"));
    EXPECT_EQ(injecting.colourOf("text"), "rgb(0, 0, 0)");
}

TEST(KVUserScriptLoader, PageScriptsComeFirstAndOnlyOneMatchingUserScriptRuns)
{
    InjectingPage injecting;
    for (const char* name : { "first", "second" }) {
        injecting.scripts.addRuleState(name, 1);
        injecting.scripts.addPatternForRuleState("*/styled/*", name, 1);
        injecting.scripts.addScriptForRule(std::string("(window.injected = window.injected || []).push('") + name
                                               + "'); window.helperAtUserScript = typeof kvAPIHelper;",
                                           name);
    }

    ASSERT_TRUE(injecting.load("/styled/page.html"));
    EXPECT_EQ(injecting.page.evaluate("window.injected"), nlohmann::json({ "first" }));
    EXPECT_EQ(injecting.page.evaluate("window.atParse"), nlohmann::json({ "object", "function" }))
        << "the page scripts are there before the page's own first script";
    EXPECT_EQ(injecting.page.evaluate("window.helperAtUserScript"), "object");

    ASSERT_TRUE(injecting.load("/plain/page.html"));
    EXPECT_EQ(injecting.page.evaluate("window.injected"), nullptr);
    EXPECT_EQ(injecting.page.evaluate("window.atParse"), nlohmann::json({ "object", "function" }));
}

TEST(KVUserScriptLoader, CssThatTriesToBreakOutStaysCss)
{
    InjectingPage injecting;
    ASSERT_TRUE(injecting.load("/plain/page.html"));

    const std::string css = "p { color: rgb(0, 128, 0); }\n"
                            "p::after { content: \"\\201C `; window.pwned = 1; ` ${window.pwned = 2} \\\\` \"; }";
    KVUserScriptLoader::loadCssToWebView(css, injecting.page.view());
    ASSERT_TRUE(testWaitUntilIterating([&] { return injecting.colourOf("text") == "rgb(0, 128, 0)"; }, 10s));
    EXPECT_EQ(injecting.page.evaluate("typeof window.pwned"), "undefined");
    std::string joined = css;
    std::erase(joined, '\n');
    EXPECT_EQ(injecting.page.evaluate("document.querySelector('style').textContent"), joined);

    // A page with its own style helper gets the CSS through it.
    ASSERT_TRUE(injecting.page.evaluate("window.GM_addStyle = (text) => { window.viaHelper = text; }; true"));
    KVUserScriptLoader::loadCssToWebView("a { color: blue; }", injecting.page.view());
    ASSERT_TRUE(testWaitUntilIterating([&] { return injecting.page.evaluate("window.viaHelper") == "a { color: blue; }"; }, 10s));
    EXPECT_EQ(injecting.page.evaluate("document.querySelectorAll('style').length"), 1);

    KVUserScriptLoader::loadCssToWebView(std::nullopt, injecting.page.view());
}
