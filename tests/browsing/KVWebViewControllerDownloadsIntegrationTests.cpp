/*
 * Drives real browser windows against a local HTTP server and checks what becomes of a file that a
 * page leads to: it is queued, shown in place, or asked about first. The fixture puts one download
 * queue, a stub for the save questions and a recorder for PDFs into the services its windows are
 * built with, so a click runs through the view's decision on the response into that queue and ends
 * as bytes in a temporary folder. Page, server and queue answer asynchronously, so the tests run
 * the main loop until a condition holds. The queue keeps its ended operations, so a test with
 * several cases counts on from those already there. Settings are shared by the whole program, and
 * the fixture sets those it depends on before each test.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestWait.h"
#include "browsing/TestSaveQuestions.h"
#include "engine/browsing/KVUserQuestions.h"
#include "engine/browsing/KVWebManager.h"
#include "engine/downloads/KVDownloadOrigins.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestPageView.h"
#include "shell/KVTab.h"

#include <filesystem>
#include <fstream>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using State = KVDownloadOperation::State;

namespace {

// A small PDF of one empty page, enough for the engine's viewer.
const std::string pdfBytes = "%PDF-1.4\n"
                             "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
                             "trailer << /Root 1 0 R >>\n"
                             "%%EOF\n";

// The pattern has to contain the XXXXXX that GLib replaces with a unique part. GLib allocates the
// returned path, so it is copied and then freed. If no folder could be made the result is empty,
// and g_free accepts the null of that case.
std::string makeFolder(const char* pattern)
{
    char* made = g_dir_make_tmp(pattern, nullptr);
    std::string path = made ? made : "";
    g_free(made);
    return path;
}

// Opened as binary so that the bytes compare exactly with what the server sent. A file that is
// missing or can't be opened gives an empty string, which then fails the comparison with any
// expected content.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Without a disposition the header is left out altogether, which is not the same as sending an
// empty one: the decision then rests on the content type and the address.
TestHttpResponse fileResponse(std::string contentType, std::string body, std::optional<std::string> disposition = std::nullopt)
{
    TestHttpResponse response;
    response.contentType = std::move(contentType);
    response.body = std::move(body);
    if (disposition)
        response.headers["Content-Disposition"] = *disposition;
    return response;
}

// One browser window whose views hand their files to a real queue writing into a folder of the test.
class Downloads : public testing::Test {
protected:
    Downloads()
        : folder(makeFolder("sitewrap-downloads-XXXXXX"))
        , queue(KVDownloadQueue::Services {
              folder + "/.state.json",
              [](const std::string& url, std::function<void(std::string)> answer) {
                  // The queue gets its Cookie header from the web manager the views use. This lets
                  // a download act with the session a page has set, as the sign-in test below
                  // needs.
                  KVWebManager::sharedManager().cookieHeaderForUrl(url, std::move(answer));
              } })
        , origins([this](const std::string& path) {
            // Takes the place of opening a file in the window in front: the path is recorded and
            // nothing is shown. A test can thereby tell this fallback from a tab opened in the
            // window that started the download.
            openedInActiveWindow.push_back(path);
            return true;
        })
        , services(makeServices())
    {
        // The settings object outlives a test, so values left by an earlier one are overwritten
        // here. A test that needs others changes them in its body, after this has run.
        settings().setPathToDownloadFolder(folder);
        settings().setAlwaysPromptForSave(false);
        // The pages click their links and make their blobs by script.
        settings().setEnableJavaScript(true);
    }

    ~Downloads() override
    {
        // The queue stops before its folder goes, because its state file and its downloads live
        // there. In the other order it could still be writing while the folder is being removed.
        queue.shutdown();
        std::filesystem::remove_all(folder);
    }

    static KVSettingsManager& settings() { return KVSettingsManager::sharedManager(); }

    // The result holds addresses of fixture members and a callback that captures the fixture, so
    // nothing built with it may outlive the test. The windows are locals of the test bodies and
    // are gone before the fixture is destroyed.
    KVBrowsingServices makeServices()
    {
        KVBrowsingServices made(KVBrowsingServices::sharedStores());
        made.desktop = KVNavigationPolicy::systemDesktop(nullptr);
        made.downloadQueue = &queue;
        made.questions = &questions;
        made.showWindowToolbar = [this] { ++toolbarShown; };
        made.downloadOrigins = &origins;
        return made;
    }

    // Shows `html` at /page in the window's tab and waits for it.
    void showPage(TestBrowserWindow& browser, const std::string& html)
    {
        // The html is captured by value because the request arrives after this call has returned.
        // Tests with several cases call this once per case, so the handler registered last has to
        // be the one that answers.
        server.handle("/page", [html](const TestHttpRequest&) { return fileResponse("text/html", "<html><head><title>Files</title></head><body>" + html + "</body></html>"); });
        browser.tabs.openUrl(server.url("/page"));
        // A view that has stopped loading may still rest on an earlier page, so address and title
        // are checked as well. A failed assertion here leaves this helper alone; the calling test
        // runs on.
        ASSERT_TRUE(testWaitUntilIterating([&] {
            KVWebView& view = *browser.selected().webview();
            return !view.isLoading() && view.url() == server.url("/page") && view.title() == "Files";
        }, 30s));
    }

    void click(TestBrowserWindow& browser, const std::string& id)
    {
        // The closing `true` gives the script a plain result instead of the undefined of click().
        // The call returns before the navigation has led to anything, so callers wait for the
        // effect themselves.
        ASSERT_TRUE(TestPageView::evaluateIn(browser.selected().webview()->webView(), "document.getElementById('" + id + "').click(); true"));
    }

    // The operations once `count` are in the queue; fewer when the timeout passes first.
    std::vector<std::shared_ptr<KVDownloadOperation>> waitForOperations(size_t count)
    {
        // The outcome of the wait is not passed on. Callers compare the size instead, which
        // catches both a missing operation and one too many.
        testWaitUntilIterating([&] { return queue.operationsArray().size() >= count; }, 30s);
        return queue.operationsArray();
    }

    // Stops at any of the three end states, so a failed download is reported at once rather than
    // after 30 seconds. Callers then check which state it was. False means the operation was still
    // under way.
    static bool waitForEnd(const std::shared_ptr<KVDownloadOperation>& operation)
    {
        return testWaitUntilIterating([&] {
            State done = operation->done();
            return done == State::Finished || done == State::Failed || done == State::Cancelled;
        }, 30s);
    }

    // The order of these members matters, since they are built from top to bottom: the queue needs
    // the folder's path, and the services come last because they take the addresses of the
    // questions, the queue and the origins.
    std::string folder;
    TestHttpServer server;
    SaveQuestions questions;
    KVDownloadQueue queue;
    std::vector<std::string> openedInActiveWindow;
    KVDownloadOrigins origins;
    int toolbarShown = 0;
    KVBrowsingServices services;
};

} // namespace

// Each case gets a new window but shares the queue and the folder with the others, so expectations
// about the queue are counted from the case's index.
TEST_F(Downloads, AFileResponseLandsInTheFolderUnderItsSafeNameWhileThePageStays)
{
    struct Case {
        const char* label;
        TestHttpResponse response;
        std::string expectedName;
    };
    // Each address ends in f.zip, so any other name on disk must have come from the header; the
    // last case has no header and falls back to that ending. In the starred name, %C3%AF are the
    // two UTF-8 bytes of one letter, ï.
    const std::vector<Case> cases = {
        { "an image attachment keeps its header name", fileResponse("image/png", std::string("\x89PNG\r\n\x1a\n", 8), "attachment; filename=\"report 1.png\""),
          "report 1.png" },
        { "a text the engine could show is a download when it says inline before attachment",
          fileResponse("text/plain", "the report\n", "inline; attachment; filename=notes.txt"), "notes.txt" },
        { "a name that climbs folders stays inside", fileResponse("application/octet-stream", "#!/bin/sh\necho evil\n", "attachment; filename=\"../../evil.sh\""),
          "evil.sh" },
        { "a starred UTF-8 name is decoded", fileResponse("application/octet-stream", "naive\n", "attachment; filename*=UTF-8''na%C3%AFve.txt"), "naïve.txt" },
        { "an archive the engine cannot show takes the address's name", fileResponse("application/zip", std::string("PK\x03\x04zipped", 10)), "f.zip" },
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case& testCase = cases[index];
        SCOPED_TRACE(testCase.label);
        // The index gives each case an address of its own, such as /files/2/f.zip, so a response
        // kept from an earlier case can't answer for it.
        std::string path = "/files/" + std::to_string(index) + "/f.zip";
        server.handle(path, [response = testCase.response](const TestHttpRequest&) { return response; });
        TestBrowserWindow browser(services);
        showPage(browser, "<a id='file' href='" + path + "'>file</a>");
        // The counter runs on through all windows of the test, so the number before the click is
        // kept and the difference is compared.
        int toolbarBefore = toolbarShown;
        click(browser, "file");

        // Ended operations stay in the queue: the first case waits for one, the fifth for five.
        // The newest is at the back.
        auto operations = waitForOperations(index + 1);
        ASSERT_EQ(operations.size(), index + 1);
        auto operation = operations.back();
        // The target path is settled once the operation is queued, so it can be checked before the
        // transfer has ended.
        EXPECT_EQ(operation->path(), folder + "/" + testCase.expectedName);
        EXPECT_EQ(operation->url(), server.url(path));
        EXPECT_EQ(toolbarShown, toolbarBefore + 1);
        ASSERT_TRUE(waitForEnd(operation));
        EXPECT_EQ(operation->done(), State::Finished) << operation->failureReason();
        EXPECT_EQ(readFile(folder + "/" + testCase.expectedName), testCase.response.body);

        // The response was cancelled in the view: the page it was clicked on is still shown.
        ASSERT_TRUE(testWaitUntilIterating([&] { return !browser.selected().webview()->isLoading(); }, 30s));
        EXPECT_EQ(browser.selected().webview()->url(), server.url("/page"));
        EXPECT_EQ(browser.selected().webview()->title(), "Files");
        EXPECT_EQ(browser.tabs.tabsCount(), 1u);
    }
    // Nothing was written outside the folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path() / "evil.sh"));
}

// Two windows share the same services and queue. This shows that the finished file goes back to
// the window whose view started it, and not to whichever window happens to exist.
TEST_F(Downloads, AFinishedPdfOpensInOneNewTabOfTheWindowWhoseViewStartedIt)
{
    server.handle("/docs/manual.pdf", [](const TestHttpRequest&) { return fileResponse("application/pdf", pdfBytes); });
    // Only the site is allowed, and the desktop has a program for local files: neither may take
    // the PDF the application opens from its own folder.
    KVWhiteListManager& allowList = KVWhiteListManager::sharedManager();
    allowList.setAllowAll(false);
    allowList.setAllowPatterns(true);
    allowList.addPattern(server.url("/"));
    // Both ways out to the desktop write here, so one empty list proves that neither was taken.
    // The callbacks hold it by reference; it is declared before the windows and so outlives them.
    std::vector<std::string> sentOut;
    services.desktop.applicationNameForUrl = [](const std::string& url) -> std::optional<std::string> {
        return url.starts_with("file:") ? std::optional<std::string>("Files") : std::nullopt;
    };
    services.desktop.askToOpen = [&](WebKitWebView*, const std::string& application, std::function<void()>) { sentOut.push_back(application); };
    services.desktop.openInDefaultBrowser = [&](const std::string& url, bool) { sentOut.push_back(url); };
    TestBrowserWindow other(services);
    TestBrowserWindow starting(services);
    showPage(starting, "<a id='pdf' href='/docs/manual.pdf'>manual</a>");
    click(starting, "pdf");

    auto operations = waitForOperations(1);
    ASSERT_EQ(operations.size(), 1u);
    ASSERT_TRUE(waitForEnd(operations.front()));
    EXPECT_EQ(operations.front()->done(), State::Finished) << operations.front()->failureReason();
    std::string path = folder + "/manual.pdf";
    EXPECT_EQ(operations.front()->path(), path);
    EXPECT_EQ(readFile(path), pdfBytes);

    // The tab appears as a consequence of the download's end, not together with it, so it needs a
    // wait of its own.
    ASSERT_TRUE(testWaitUntilIterating([&] { return starting.tabs.tabsCount() == 2; }, 30s));
    KVWebViewController* opened = starting.tabs.tabs().back()->viewController();
    ASSERT_NE(opened, nullptr);
    // The view reports a file as an escaped URI. GLib builds the expected one from the path, so
    // characters that need escaping would not break the comparison. The two null arguments are the
    // host name and the error.
    KVGChars fileUrl(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    ASSERT_TRUE(testWaitUntilIterating([&] { return !opened->webview()->isLoading() && opened->webview()->url() == fileUrl.get(); }, 30s))
        << opened->webview()->url();
    // Shown there, not downloaded again, and no other window or tab opened it.
    EXPECT_EQ(queue.operationsArray().size(), 1u);
    EXPECT_EQ(other.tabs.tabsCount(), 1u);
    EXPECT_EQ(starting.tabs.tabsCount(), 2u);
    EXPECT_TRUE(openedInActiveWindow.empty());
    EXPECT_TRUE(sentOut.empty());
    // The allow list is shared by the whole program, so the restriction made above is taken back
    // for the tests that follow.
    allowList.removeAllPatterns();
    allowList.setAllowAll(true);
}

TEST_F(Downloads, AFinishedPdfWhoseViewIsGoneOpensInTheActiveWindowInstead)
{
    server.handle("/slow.pdf", [](const TestHttpRequest&) {
        TestHttpResponse response = fileResponse("application/pdf", pdfBytes);
        // The delay keeps the PDF unfinished while the second file is clicked and queued and the
        // window closes. The last check inside the block confirms that it was long enough.
        response.delay = 1500ms;
        return response;
    });
    server.handle("/notes.txt", [](const TestHttpRequest&) { return fileResponse("application/octet-stream", "not a pdf"); });
    {
        // The window lives in this inner block alone. At its end the view that started both
        // downloads is gone, while the queue, a member of the fixture, carries on.
        TestBrowserWindow starting(services);
        showPage(starting, "<a id='pdf' href='/slow.pdf'>slow</a><a id='txt' href='/notes.txt'>notes</a>");
        // One after the other: a second click would cancel the first navigation before its response.
        click(starting, "pdf");
        ASSERT_EQ(waitForOperations(1).size(), 1u);
        click(starting, "txt");
        ASSERT_EQ(waitForOperations(2).size(), 2u);
        // The window closes while the PDF is still on its way.
        EXPECT_NE(queue.operationsArray().front()->done(), State::Finished);
    }
    for (const auto& operation : queue.operationsArray()) {
        ASSERT_TRUE(waitForEnd(operation));
        EXPECT_EQ(operation->done(), State::Finished) << operation->failureReason();
    }
    ASSERT_TRUE(testWaitUntilIterating([&] { return !openedInActiveWindow.empty(); }, 10s));
    // Both files have finished, yet the list holds exactly one path: a file of another type is not
    // opened, and the PDF is not handed over twice.
    EXPECT_EQ(openedInActiveWindow, std::vector<std::string> { folder + "/slow.pdf" });
}

TEST_F(Downloads, AnInlinePdfIsShownInPlaceAndNamesTheTab)
{
    server.handle("/inline", [](const TestHttpRequest&) { return fileResponse("application/pdf", pdfBytes, "inline; filename=x.pdf"); });
    TestBrowserWindow browser(services);
    showPage(browser, "<a id='pdf' href='/inline'>inline</a>");
    click(browser, "pdf");
    ASSERT_TRUE(testWaitUntilIterating([&] {
        KVWebView& view = *browser.selected().webview();
        return !view.isLoading() && view.url() == server.url("/inline");
    }, 30s));
    // The address ends in `inline` and x.pdf occurs nowhere but in the header, so the label must
    // have been taken from there.
    EXPECT_EQ(browser.tabs.selectedTab()->label(), "x.pdf");
    EXPECT_TRUE(queue.operationsArray().empty());
}

TEST_F(Downloads, ASubframeAttachmentIsShownInItsFrame)
{
    // The same response in the main frame is a download: the type names an application.
    server.handle("/framed.xml", [](const TestHttpRequest&) {
        return fileResponse("application/xml", "<?xml version='1.0'?><note>framed</note>", "attachment; filename=framed.xml");
    });
    TestBrowserWindow browser(services);
    showPage(browser, "<iframe id='frame' src='/framed.xml'></iframe>");
    WebKitWebView* view = browser.selected().webview()->webView();
    ASSERT_TRUE(testWaitUntilIterating([&] {
        // Frame and page share an origin, so the script may read the frame's document. Until that
        // has loaded the script returns an empty string, and the wait asks again.
        auto text = TestPageView::evaluateIn(view, "(function() { const d = document.getElementById('frame').contentDocument;"
                                                   " return d && d.documentElement ? d.documentElement.textContent : ''; })()");
        return text && text->is_string() && text->get<std::string>() == "framed";
    }, 30s));
    EXPECT_TRUE(queue.operationsArray().empty());
}

TEST_F(Downloads, DownloadLinksAndPageBlobsEndInTheQueuesFolder)
{
    server.handle("/data/archive.bin", [](const TestHttpRequest&) { return fileResponse("application/octet-stream", "archive bytes"); });
    TestBrowserWindow browser(services);
    // The first link's name differs from its address, so saved.bin shows that the download
    // attribute decides. The second link gets its address from the page's script: a blob exists
    // just inside the page, and no server could deliver it again.
    showPage(browser, "<a id='link' href='/data/archive.bin' download='saved.bin'>link</a>"
                      "<a id='blob' download='made by page.txt'>blob</a>"
                      "<script>document.getElementById('blob').href ="
                      " URL.createObjectURL(new Blob(['written by the page'], { type: 'text/plain' }));</script>");
    struct Case {
        const char* id;
        std::string name;
        std::string content;
    };
    const Case cases[] = {
        { "link", "saved.bin", "archive bytes" },
        { "blob", "made by page.txt", "written by the page" },
    };
    size_t count = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.id);
        click(browser, testCase.id);
        auto operations = waitForOperations(++count);
        ASSERT_EQ(operations.size(), count);
        auto operation = operations.back();
        EXPECT_EQ(operation->path(), folder + "/" + testCase.name);
        ASSERT_TRUE(waitForEnd(operation));
        EXPECT_EQ(operation->done(), State::Finished) << operation->failureReason();
        EXPECT_EQ(readFile(folder + "/" + testCase.name), testCase.content);
    }
    // The engine wrote nothing to its own default places.
    const char* home = g_get_home_dir();
    // GLib returns null when no download folder is configured for the user, hence the check before
    // it is used. The usual folder under the home directory is looked at in either case.
    const char* standard = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    for (const Case& testCase : cases) {
        EXPECT_FALSE(std::filesystem::exists(std::string(home) + "/" + testCase.name)) << testCase.name;
        EXPECT_FALSE(std::filesystem::exists(std::string(home) + "/Downloads/" + testCase.name)) << testCase.name;
        if (standard) {
            EXPECT_FALSE(std::filesystem::exists(std::string(standard) + "/" + testCase.name)) << testCase.name;
        }
    }
    EXPECT_EQ(browser.selected().webview()->url(), server.url("/page"));
}

TEST_F(Downloads, ASaveDialogAsksWhenTheSettingsOrAMissingNameRequireIt)
{
    // This lies outside the download folder, so a file found here can't have been put there by the
    // default path.
    std::string chosenFolder = makeFolder("sitewrap-chosen-XXXXXX");
    server.handle("/ask/plain.txt", [](const TestHttpRequest&) { return fileResponse("application/octet-stream", "asked for"); });
    // One address serves both purposes: without a query it is a page, with one it is an archive.
    // The path of `/?id=1` has no last part and the response has no disposition header, so nothing
    // is left to name the file after.
    server.handle("/", [](const TestHttpRequest& request) {
        if (request.query.empty())
            return fileResponse("text/html", "<html><head><title>Files</title></head><body>root</body></html>");
        return fileResponse("application/zip", "nameless");
    });
    struct Case {
        const char* label;
        bool alwaysPrompt;
        std::string href;
        std::string proposedName;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        { "the setting asks and the user saves elsewhere", true, "/ask/plain.txt", "plain.txt", chosenFolder + "/mine.txt" },
        { "the setting asks and the user cancels", true, "/ask/plain.txt", "plain.txt", std::nullopt },
        { "a response without any name asks even with the setting off", false, "/?id=1", "Filename.Unavailable", chosenFolder + "/named.zip" },
    };
    // Counts the cases that lead to a download. The cancelled one adds nothing, so the values
    // after the three cases are 1, 1 and 2.
    size_t queued = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        settings().setAlwaysPromptForSave(testCase.alwaysPrompt);
        // The stub belongs to the fixture and keeps what it was asked, so it is emptied for each
        // case. The answer has to be in place before the click, because the question may come at
        // any moment after it.
        questions.asked.clear();
        questions.answered = 0;
        questions.answer = testCase.answer;
        TestBrowserWindow browser(services);
        showPage(browser, "<a id='file' href='" + testCase.href + "'>file</a>");
        int toolbarBefore = toolbarShown;
        click(browser, "file");
        ASSERT_TRUE(testWaitUntilIterating([&] { return !questions.asked.empty(); }, 30s));
        ASSERT_EQ(questions.asked.size(), 1u);
        EXPECT_EQ(questions.asked[0].folder, folder);
        EXPECT_EQ(questions.asked[0].proposedName, testCase.proposedName);
        if (!testCase.answer) {
            // A cancelled question leaves no operation to wait for. The test waits until the
            // answer has been given and then checks that the queue has not grown.
            ASSERT_TRUE(testWaitUntilIterating([&] { return questions.answered == 1; }, 30s));
            EXPECT_EQ(queue.operationsArray().size(), queued);
            continue;
        }
        auto operations = waitForOperations(++queued);
        ASSERT_EQ(operations.size(), queued);
        EXPECT_EQ(operations.back()->path(), *testCase.answer);
        ASSERT_TRUE(waitForEnd(operations.back()));
        EXPECT_EQ(operations.back()->done(), State::Finished) << operations.back()->failureReason();
        EXPECT_TRUE(std::filesystem::exists(*testCase.answer));
        // Where the user has picked the place, the toolbar is not brought up, unlike a download
        // that starts without a question.
        EXPECT_EQ(toolbarShown, toolbarBefore);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/plain.txt"));
    settings().setAlwaysPromptForSave(false);
    std::filesystem::remove_all(chosenFolder);
}

TEST_F(Downloads, AFileBehindTheSignInDownloadsWithThePagesSession)
{
    const std::string secret = "members only\n";
    server.handle("/private/statement.pdf", [secret](const TestHttpRequest& request) {
        // The server's header names are looked up in lower case. A request without the session
        // gets a 403 with another text, so a queue that sent no cookie could not produce the
        // expected file.
        auto cookie = request.headers.find("cookie");
        if (cookie == request.headers.end() || cookie->second.find("session=signed-in") == std::string::npos) {
            TestHttpResponse refused = fileResponse("text/plain", "sign in first");
            refused.status = 403;
            return refused;
        }
        return fileResponse("application/octet-stream", secret, "attachment; filename=statement.bin");
    });
    TestBrowserWindow browser(services);
    // The page itself signs in: its script sets the session cookie.
    showPage(browser, "<script>document.cookie = 'session=signed-in; path=/';</script>"
                      "<a id='file' href='/private/statement.pdf'>statement</a>");
    click(browser, "file");
    auto operations = waitForOperations(1);
    ASSERT_EQ(operations.size(), 1u);
    ASSERT_TRUE(waitForEnd(operations.front()));
    EXPECT_EQ(operations.front()->done(), State::Finished) << operations.front()->failureReason();
    EXPECT_EQ(readFile(folder + "/statement.bin"), secret);
}

TEST_F(Downloads, AChosenFolderThatIsMissingIsNotMadeAndTheDownloadFailsWithTheReason)
{
    // The missing path lies inside the test's folder and two levels deep. Checking the upper level
    // at the end would reveal a folder made at either one.
    const std::string missing = folder + "/unplugged disk/Downloads";
    settings().setPathToDownloadFolder(missing);
    server.handle("/file.bin", [](const TestHttpRequest&) { return fileResponse("application/octet-stream", "bytes"); });
    TestBrowserWindow browser(services);
    showPage(browser, "<a id='file' href='/file.bin'>file</a>");
    click(browser, "file");
    auto operations = waitForOperations(1);
    ASSERT_EQ(operations.size(), 1u);
    // The operation is queued with its full target path although the folder doesn't exist. The
    // failure belongs to the download itself, where its state and reason can be read.
    EXPECT_EQ(operations.front()->path(), missing + "/file.bin");
    ASSERT_TRUE(waitForEnd(operations.front()));
    EXPECT_EQ(operations.front()->done(), State::Failed);
    EXPECT_FALSE(operations.front()->failureReason().empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/unplugged disk"));
}
