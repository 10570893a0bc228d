/*
 * Drives the find bar of a real browser window over pages from a local HTTP server and compares
 * what the bar shows, what is marked in the page's DOM and what index the search object holds.
 * SearchedWindow applies the JavaScript setting, opens the window and waits for the page before a
 * test body goes on. Text enters through the bar's field and the result arrives later, so the
 * helpers poll while the main loop runs. Successive searches share one label, so waiting for a
 * label proves something only when the label before it was different.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestKeyPress.h"
#include "TestWait.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestPageView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* pageTitle = "Find page";
// Pasted raw into a script, each would end a different context: a single-quoted string, a
// double-quoted one, a quote already preceded by a backslash, a script element, a template
// literal. Each would then set the title to "pwned", which is what the tests look for. The endings
// differ, so no text occurs inside another and each is found exactly once.
const char* const hostileTexts[] = {
    "'); document.title='pwned'; ('",
    "\"); document.title=\"pwned\"; (\"",
    "back\\slash\\'); document.title='pwned'; //",
    "</script><script>document.title='pwned'</script>",
    "${document.title='pwned'}",
};

// Works through the input once, character by character, so the ampersands it writes are not
// escaped again: "</script>" becomes "&lt;/script&gt;". Quotes stay as they are, which is enough
// for element content but not for an attribute value.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

// "apple" three times in three letter cases and places, each hostile text once, and a script of
// the page's own that marks the body when it runs.
std::string findPage()
{
    // The 2000px margins push the second and third match far down the page, so they start well
    // apart from the first.
    std::string body = std::string("<!DOCTYPE html><html><head><title>") + pageTitle + "</title></head><body>"
        "<p>apple one</p><p style='margin-top: 2000px'>Apple two</p><p style='margin-top: 2000px'>pear and apple three</p>";
    for (const char* text : hostileTexts)
        body += "<p>" + escaped(text) + "</p>";
    // The script comes last, when document.body already exists for it to mark.
    return body + "<script>document.body.dataset.pageScript = 'ran';</script></body></html>";
}

struct SearchedWindow {
    // Declared before the browser so that it is destroyed after it; the server outlives the window
    // that loads from it.
    TestHttpServer site;
    std::unique_ptr<TestBrowserWindow> browser;

    explicit SearchedWindow(bool pageScripts)
    {
        site.handle("/find", [](const TestHttpRequest&) { return TestHttpResponse { .body = findPage() }; });
        // Set before the window is built and the page requested, so the load already runs under
        // this setting.
        KVSettingsManager::sharedManager().setEnableJavaScript(pageScripts);
        browser = std::make_unique<TestBrowserWindow>();
        std::string url = site.url("/find");
        controller().loadRequest(url);
        // "Not loading" also holds before the load has begun, so the address and the title must
        // match too.
        bool loaded = testWaitUntilIterating([&] {
            return !view().isLoading() && view().url() == url && view().title() == pageTitle;
        }, 30s);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // load is recorded and the test body still runs.
        EXPECT_TRUE(loaded);
        // The setting governs the page's own script, never the application's.
        EXPECT_EQ(page("document.body.dataset.pageScript || 'did not run'"), nlohmann::json(pageScripts ? "ran" : "did not run"));
    }
    // The settings manager is shared by the whole process; without this reset a run with scripts
    // on would leak into the next test. It sets false, not whatever value was there before.
    ~SearchedWindow() { KVSettingsManager::sharedManager().setEnableJavaScript(false); }

    KVWebViewController& controller() { return browser->selected(); }
    KVWebView& view() { return *controller().webview(); }
    KVFindBar& bar() { return browser->tabs.selectedTab()->findBar(); }

    // An empty optional equals no JSON value, so a script that yields nothing fails a comparison
    // or keeps a wait going.
    std::optional<nlohmann::json> page(const std::string& script) { return TestPageView::evaluateIn(view().webView(), script); }
    std::optional<nlohmann::json> highlightCount() { return page("document.querySelectorAll('.wkWebview_SearchHighlight').length"); }
    // The match the page brought into view: the one marked in the current colour.
    std::optional<nlohmann::json> currentMatch()
    {
        // Marks come in document order, so 0 is "apple one" and 2 is "pear and apple three". With
        // no mark in the current colour the result is -1, which matches no expected index.
        return page("Array.from(document.querySelectorAll('.wkWebview_SearchHighlight'))"
                    ".findIndex(span => span.getAttribute('style').includes('#ff9632'))");
    }
    // Returns at once if the label already has this text, even from an earlier search. Two
    // searches with the same expected count need a different label awaited between them.
    bool labelShows(const std::string& label)
    {
        return testWaitUntilIterating([&] { return bar().searchResult().get_text() == label; }, 20s);
    }
    bool pageShowsMatch(int index)
    {
        return testWaitUntilIterating([&] { return currentMatch() == nlohmann::json(index); }, 20s);
    }
    // Types into the field as the user would; the field searches after its short pause.
    void type(const std::string& text) { bar().searchField().set_text(text); }
    int viewHeight() { return view().widget().get_allocated_height(); }
    int topIn(Gtk::Widget& widget)
    {
        // When the coordinates cannot be translated the result is -1, which cannot pass for a
        // widget at the top, 0.
        int x = -1, y = -1;
        return widget.translate_coordinates(browser->tabs.selectedTab()->page(), 0, 0, x, y) ? y : -1;
    }
    int viewTop() { return topIn(view().widget()); }
    int barTop() { return topIn(bar().widget()); }
    // The key press the window system would deliver to the focused window.
    void pressEscape() { testPressKey(GTK_WIDGET(browser->window.gobj()), GDK_KEY_Escape); }
    int pageHeight() { return browser->tabs.selectedTab()->page().get_allocated_height(); }
};

} // namespace

TEST(KVWebViewSearch, AWordFoundThreeTimesIsCountedAndSteppedThroughByTheIndexRules)
{
    for (bool pageScripts : { false, true }) {
        SCOPED_TRACE(pageScripts ? "with the page's own script on" : "with the page's own script off");
        SearchedWindow window(pageScripts);
        KVWebViewSearch& search = window.controller().search();
        KVFindBar& bar = window.bar();
        // The height is taken as the baseline for later comparisons, so layout must have settled
        // first, with the view filling the page.
        ASSERT_TRUE(testWaitUntilIterating([&] { return window.viewHeight() > 100 && window.viewHeight() == window.pageHeight(); }, 20s));
        const int fullHeight = window.pageHeight();
        EXPECT_FALSE(bar.widget().get_visible());

        search.biginSearch();
        EXPECT_TRUE(search.findTextMode());
        EXPECT_TRUE(bar.widget().get_visible());
        EXPECT_TRUE(bar.searchField().is_focus());
        // The bar sits over the top of the view, which gives up the bar's height.
        ASSERT_TRUE(testWaitUntilIterating([&] { return bar.widget().get_allocated_height() >= KVFindBar::height; }, 20s));
        // With a page 600 high and a bar of 40 at the top, the view must start at 40 and be 560
        // high.
        EXPECT_TRUE(testWaitUntilIterating([&] {
            return window.viewTop() == window.barTop() + bar.widget().get_allocated_height()
                && window.viewHeight() == fullHeight - window.viewTop();
        }, 20s)) << window.barTop() << " " << bar.widget().get_allocated_height() << " " << window.viewTop() << " " << window.viewHeight() << " " << fullHeight;
        EXPECT_EQ(window.barTop(), 0);

        window.type("apple");
        ASSERT_TRUE(window.labelShows("3 match"));
        // Read without waiting: the marks must already be in the page when the label gives the
        // count.
        EXPECT_EQ(window.highlightCount(), nlohmann::json(3));
        EXPECT_TRUE(bar.searchNext().get_sensitive());
        EXPECT_TRUE(bar.searchPrevious().get_sensitive());
        // A new search shows match 1 first, then next goes to 0, then wraps to 2; previous from 2 goes to 0.
        EXPECT_TRUE(window.pageShowsMatch(1));
        struct Step {
            Gtk::Button& button;
            int index;
        };
        // Next lowers the index and previous raises it, both wrapping within 0 to 2. From 1 the
        // steps give 0, 2, 0, 1, 2, 1, so each direction crosses its wrap once.
        const Step steps[] = { { bar.searchNext(), 0 }, { bar.searchNext(), 2 }, { bar.searchPrevious(), 0 },
                               { bar.searchPrevious(), 1 }, { bar.searchPrevious(), 2 }, { bar.searchNext(), 1 } };
        for (const Step& step : steps) {
            step.button.clicked();
            // The index changes within the click itself, while the page's mark is waited for
            // below.
            EXPECT_EQ(search.state().searchIndex(), step.index);
            EXPECT_TRUE(window.pageShowsMatch(step.index)) << step.index;
        }
        // Enter in the field steps on, as next does.
        g_signal_emit_by_name(bar.searchField().gobj(), "activate");
        // The steps ended on 1, so one more next lands on 0.
        EXPECT_TRUE(window.pageShowsMatch(0));

        window.type("zebra");
        ASSERT_TRUE(window.labelShows("Not Found"));
        EXPECT_EQ(window.highlightCount(), nlohmann::json(0));
        EXPECT_FALSE(bar.searchNext().get_sensitive());
        EXPECT_FALSE(bar.searchPrevious().get_sensitive());

        // The label was "Not Found", so "3 match" can only come from this search, which ignores
        // letter case.
        window.type("APPLE");
        ASSERT_TRUE(window.labelShows("3 match"));
        window.type("");
        ASSERT_TRUE(window.labelShows(""));
        // Unlike a search result, the emptied label may appear before the marks are gone, so their
        // removal is awaited.
        EXPECT_TRUE(testWaitUntilIterating([&] { return window.highlightCount() == nlohmann::json(0); }, 20s));
        EXPECT_FALSE(bar.searchNext().get_sensitive());

        // Escape in the field closes the bar, takes every mark off the page and gives the view its height back.
        window.type("apple");
        ASSERT_TRUE(window.labelShows("3 match"));
        // Confirms there are marks to remove; otherwise the later count of 0 would prove nothing.
        ASSERT_EQ(window.highlightCount(), nlohmann::json(3));
        ASSERT_TRUE(bar.searchField().is_focus());
        window.pressEscape();
        EXPECT_TRUE(testWaitUntilIterating([&] { return !search.findTextMode(); }, 20s));
        EXPECT_FALSE(bar.widget().get_visible());
        EXPECT_TRUE(testWaitUntilIterating([&] { return window.highlightCount() == nlohmann::json(0); }, 20s));
        EXPECT_TRUE(testWaitUntilIterating([&] { return window.viewHeight() == fullHeight && window.viewTop() == 0; }, 20s));
        EXPECT_EQ(bar.searchField().get_text(), "");

        // Opened again, the bar starts empty, and Done closes it the same way.
        search.biginSearch();
        EXPECT_EQ(bar.searchResult().get_text(), "");
        window.type("apple");
        ASSERT_TRUE(window.labelShows("3 match"));
        bar.searchDone().clicked();
        // The click signal runs its handlers before returning, so the closed state is checked at
        // once, where the key press above had to be awaited.
        EXPECT_FALSE(search.findTextMode());
        EXPECT_FALSE(bar.widget().get_visible());
        EXPECT_TRUE(testWaitUntilIterating([&] { return window.highlightCount() == nlohmann::json(0); }, 20s));
        EXPECT_EQ(window.view().title(), pageTitle);
    }
}

TEST(KVWebViewSearch, AHostileSearchTextIsFoundLiterallyAndRunsNothing)
{
    for (bool pageScripts : { false, true }) {
        SCOPED_TRACE(pageScripts ? "with the page's own script on" : "with the page's own script off");
        SearchedWindow window(pageScripts);
        window.controller().search().biginSearch();
        for (const char* text : hostileTexts) {
            SCOPED_TRACE(text);
            // Every text here ends in "1 match". Emptying the field and waiting for the blank
            // label keeps the previous result from satisfying the next wait.
            window.type("");
            ASSERT_TRUE(window.labelShows(""));
            window.type(text);
            EXPECT_TRUE(window.labelShows("1 match")) << window.bar().searchResult().get_text();
            // The first mark must hold the whole text unchanged, which shows it was searched as
            // plain characters.
            EXPECT_EQ(window.page("document.querySelector('.wkWebview_SearchHighlight').textContent"), nlohmann::json(text));
            EXPECT_EQ(window.page("document.title"), nlohmann::json(pageTitle));
            EXPECT_EQ(window.view().title(), pageTitle);
        }
    }
}

TEST(KVWebViewSearch, TheBarOpenOverANavigationCountsTheNewPage)
{
    SearchedWindow window(false);
    // The two pages hold one match and none, against three on the first, so each label change can
    // only come from counting the new page.
    window.site.handle("/two", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = "<html><head><title>Two</title></head><body><p>apple</p><p>no other fruit</p></body></html>" };
    });
    window.site.handle("/none", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = "<html><head><title>None</title></head><body><p>no fruit here</p></body></html>" };
    });
    KVWebViewSearch& search = window.controller().search();
    search.biginSearch();
    window.type("apple");
    ASSERT_TRUE(window.labelShows("3 match"));

    // Nothing is typed again: the bar stays open with "apple" in it, and the search must repeat
    // itself once the new page is there.
    window.controller().loadRequest(window.site.url("/two"));
    EXPECT_TRUE(window.labelShows("1 match"));
    EXPECT_TRUE(testWaitUntilIterating([&] { return window.highlightCount() == nlohmann::json(1); }, 20s));
    EXPECT_TRUE(search.findTextMode());

    window.controller().loadRequest(window.site.url("/none"));
    EXPECT_TRUE(window.labelShows("Not Found"));
    EXPECT_FALSE(window.bar().searchNext().get_sensitive());
}
