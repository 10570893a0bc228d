#include "TestRunningSite.h"
#include "TestWait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The real application on a display of its own, its page script switched off as by default. The
// page tells the server what the find bar did through its style sheet alone: each paragraph's
// match mark asks for an image of its own, so does the match shown in the current colour, and the
// page asks for an image named after the height it is given, so a reload shows whether the bar
// still takes room over it.
struct FindSite : TestRunningSite {
    static constexpr int lowestHeight = 200;
    static constexpr int highestHeight = 1400;

    FindSite()
    {
        server.handle("/find", [](const TestHttpRequest&) {
            std::string style = "#probe { width: 1px; height: 1px; }\n";
            for (int paragraph = 1; paragraph <= 3; ++paragraph) {
                std::string p = "p:nth-of-type(" + std::to_string(paragraph) + ") .wkWebview_SearchHighlight";
                style += p + " { background-image: url('/marked/" + std::to_string(paragraph) + "'); }\n";
                style += p + "[style*='ff9632'] { background-image: url('/current/" + std::to_string(paragraph - 1) + "'); }\n";
            }
            for (int height = lowestHeight; height <= highestHeight; ++height)
                style += "@media (height: " + std::to_string(height) + "px) { #probe { background-image: url('/height/" + std::to_string(height) + "'); } }\n";
            TestHttpResponse response;
            response.headers["Cache-Control"] = "no-store";
            response.body = "<!DOCTYPE html><html><head><title>Find</title><style>" + style + "</style></head><body>"
                            "<div id='probe'></div><p>apple one</p><p>Apple two</p><p>pear and apple three</p></body></html>";
            return response;
        });
        // The images are asked for afresh by every document, so each reload measures again.
        auto image = [](const TestHttpRequest&) {
            return TestHttpResponse { .headers = { { "Cache-Control", "no-store" }, { "Content-Type", "image/png" } } };
        };
        for (int height = lowestHeight; height <= highestHeight; ++height)
            server.handle("/height/" + std::to_string(height), image);
        for (const char* path : { "/marked/1", "/marked/2", "/marked/3", "/current/0", "/current/1", "/current/2" })
            server.handle(path, image);
        makeApplication("Find Demo", server.url("/find"));
    }

    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> arguments { "key", "--delay", "100" };
        arguments.insert(arguments.end(), names.begin(), names.end());
        return display.xdotool(arguments).has_value();
    }
    bool type(const std::string& text) { return display.xdotool({ "type", "--delay", "30", text }).has_value(); }
    bool waitFor(const std::string& path) { return testWaitUntil([&] { return server.requestCount(path) >= 1; }, 20s); }

    // The heights the page was given, in the order it measured them.
    std::vector<int> heights()
    {
        std::vector<int> seen;
        for (const auto& request : server.requests())
            if (request.path.rfind("/height/", 0) == 0)
                seen.push_back(std::stoi(request.path.substr(8)));
        return seen;
    }
};

} // namespace

TEST(Find, CtrlFSearchesThePageTheKeysStepThroughItsMatchesAndEscapeClosesTheBar)
{
    FindSite site;
    site.launch();
    ASSERT_TRUE(testWaitUntil([&] { return site.heights().size() >= 1; }, 30s)) << site.process->output();
    const int fullHeight = site.heights().back();
    // On a display without a window manager the keyboard follows the pointer. Wherever weston puts
    // the window, this point is on its page too.
    ASSERT_TRUE(site.display.pointAt(960, 600));

    ASSERT_TRUE(site.keys({ "ctrl+f" }));
    // The bar takes its room over the page, and the field has the keyboard.
    ASSERT_TRUE(testWaitUntil([&] { return site.heights().back() < fullHeight; }, 20s)) << site.process->output();
    EXPECT_GE(fullHeight - site.heights().back(), 30);
    ASSERT_TRUE(site.type("apple"));
    for (const char* mark : { "/marked/1", "/marked/2", "/marked/3" })
        EXPECT_TRUE(site.waitFor(mark)) << mark;
    // A new search shows match 1; previous goes to 2, next back to 1 and then to 0.
    EXPECT_TRUE(site.waitFor("/current/1"));
    EXPECT_EQ(site.server.requestCount("/current/2"), 0u);
    ASSERT_TRUE(site.keys({ "ctrl+shift+g" }));
    EXPECT_TRUE(site.waitFor("/current/2"));
    EXPECT_EQ(site.server.requestCount("/current/0"), 0u);
    ASSERT_TRUE(site.keys({ "ctrl+g", "ctrl+g" }));
    EXPECT_TRUE(site.waitFor("/current/0"));

    // Escape closes the bar: the reloaded page measures the full height again.
    size_t loads = site.server.requestCount("/find");
    ASSERT_TRUE(site.keys({ "Escape" }));
    ASSERT_TRUE(site.keys({ "F5" }));
    ASSERT_TRUE(testWaitUntil([&] { return site.server.requestCount("/find") > loads; }, 20s));
    ASSERT_TRUE(testWaitUntil([&] { return site.heights().size() >= 3; }, 20s));
    EXPECT_TRUE(testWaitUntil([&] { return site.heights().back() == fullHeight; }, 20s)) << site.heights().back();

    // Escape with the keyboard in the page, not in the field, closes the bar too.
    // Each reload measures the page anew.
    auto reloadAndMeasure = [&] {
        const size_t measured = site.heights().size();
        return site.keys({ "F5" }) && testWaitUntil([&] { return site.heights().size() > measured; }, 20s);
    };
    ASSERT_TRUE(site.keys({ "ctrl+f" }));
    ASSERT_TRUE(reloadAndMeasure());
    ASSERT_LT(site.heights().back(), fullHeight);
    ASSERT_TRUE(site.display.xdotool({ "click", "1" }));
    ASSERT_TRUE(site.keys({ "Escape" }));
    ASSERT_TRUE(reloadAndMeasure());
    // A reload that starts before the page's process hears of its new size measures the old one,
    // and measures again once it does.
    EXPECT_TRUE(testWaitUntil([&] { return site.heights().back() == fullHeight; }, 20s)) << site.heights().back();
}
