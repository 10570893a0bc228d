#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestWait.h"
#include "engine/browsing/KVUserQuestions.h"
#include "logic/stores/KVSettingsManager.h"
#include "page/TestPageView.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <glibmm/main.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Answers the pages' questions as a user would, later on the main loop, and keeps what was asked.
struct AnsweringUser : KVUserQuestions {
    // Sign-in sheets, answered in turn; none cancels.
    std::deque<std::optional<Credentials>> credentials;
    std::vector<std::string> signInHosts;

    std::optional<std::vector<std::string>> files;
    struct FilesAsked {
        bool multiple;
        bool filtered;
    };
    std::vector<FilesAsked> filesAsked;
    size_t filesAnswered = 0;

    std::function<ScriptDialogAnswer(const ScriptDialog&)> dialogAnswer = [](const ScriptDialog&) { return ScriptDialogAnswer { true, {}, false }; };
    std::vector<ScriptDialog> dialogs;

    int answer = 0;
    std::vector<Question> questions;

    void ask(GtkWidget*, const Question& question, std::function<void(int)> onAnswer) override
    {
        questions.push_back(question);
        Glib::signal_idle().connect_once([onAnswer, given = answer] { onAnswer(given); });
    }
    void chooseSaveLocation(GtkWidget*, const std::string&, const std::string&, std::function<void(std::optional<std::string>)> onChosen) override
    {
        ADD_FAILURE() << "a page's dialog asked where to save a file";
        onChosen(std::nullopt);
    }
    void askForCredentials(GtkWidget*, const std::string& host, std::function<void(std::optional<Credentials>)> onAnswer) override
    {
        signInHosts.push_back(host);
        std::optional<Credentials> given;
        if (!credentials.empty()) {
            given = credentials.front();
            credentials.pop_front();
        }
        Glib::signal_idle().connect_once([onAnswer, given] { onAnswer(given); });
    }
    void chooseFiles(GtkWidget*, bool multiple, GtkFileFilter* filter, std::function<void(std::optional<std::vector<std::string>>)> onChosen) override
    {
        filesAsked.push_back({ multiple, filter != nullptr });
        Glib::signal_idle().connect_once([this, onChosen, given = files] {
            onChosen(given);
            ++filesAnswered;
        });
    }
    void askScriptDialog(GtkWidget*, const ScriptDialog& dialog, std::function<void(ScriptDialogAnswer)> onAnswer) override
    {
        dialogs.push_back(dialog);
        Glib::signal_idle().connect_once([onAnswer, given = dialogAnswer(dialog)] { onAnswer(given); });
    }
    void presentActiveWindow() override { }
    void bringApplicationForward() override { }
};

std::string basic(const std::string& user, const std::string& password)
{
    std::string pair = user + ":" + password;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    std::string header = std::string("Basic ") + encoded;
    g_free(encoded);
    return header;
}

TestHttpResponse titled(const std::string& title, const std::string& body = {})
{
    TestHttpResponse response;
    response.body = "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    return response;
}

class PageDialogs : public testing::Test {
protected:
    PageDialogs()
        : services(makeServices())
    {
        KVSettingsManager::sharedManager().setEnableJavaScript(true);
    }

    KVBrowsingServices makeServices()
    {
        KVBrowsingServices made(KVBrowsingServices::sharedStores());
        made.desktop = KVNavigationPolicy::systemDesktop(nullptr);
        made.questions = &user;
        return made;
    }

    // Opens `url` in the window's tab and waits until the page titled `title` shows.
    static bool showPage(TestBrowserWindow& browser, const std::string& url, const std::string& title)
    {
        browser.tabs.openUrl(url);
        return testWaitUntilIterating([&] {
            KVWebView& view = *browser.selected().webview();
            return !view.isLoading() && view.title() == title;
        }, 30s);
    }

    static std::optional<nlohmann::json> evaluate(TestBrowserWindow& browser, const std::string& script)
    {
        return TestPageView::evaluateIn(browser.selected().webview()->webView(), script);
    }

    AnsweringUser user;
    KVBrowsingServices services;
};

} // namespace

// A Basic-protected page asks for a sign-in naming its host; the right credentials show it, Cancel
// shows the server's refusal page (no dialog of the engine's own), and a wrong password asks again.
TEST_F(PageDialogs, BasicSignInAsksWithTheHostAndSendsWhatWasTyped)
{
    using Credentials = KVUserQuestions::Credentials;
    struct Case {
        const char* what;
        std::deque<std::optional<Credentials>> answers;
        const char* expectedTitle;
        size_t expectedAsked;
    };
    const Case cases[] = {
        { "right credentials", { Credentials { "ann", "open sesame" } }, "Staff only", 1 },
        { "cancelled", { std::nullopt }, "Refused", 1 },
        { "wrong, then right", { Credentials { "ann", "guess" }, Credentials { "ann", "open sesame" } }, "Staff only", 2 },
        { "wrong, then cancelled", { Credentials { "bob", "open sesame" }, std::nullopt }, "Refused", 2 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // A server of its own for each case: the engine keeps a good sign-in for the session.
        TestHttpServer server;
        const std::string expected = basic("ann", "open sesame");
        server.handle("/staff", [expected](const TestHttpRequest& request) {
            auto header = request.headers.find("authorization");
            if (header != request.headers.end() && header->second == expected)
                return titled("Staff only");
            TestHttpResponse refused = titled("Refused", "<p>Wrong user name or password.</p>");
            refused.status = 401;
            refused.headers["WWW-Authenticate"] = "Basic realm=\"Staff\"";
            return refused;
        });
        user.credentials = testCase.answers;
        user.signInHosts.clear();
        TestBrowserWindow browser(services);
        EXPECT_TRUE(showPage(browser, server.url("/staff"), testCase.expectedTitle)) << browser.selected().webview()->title();
        EXPECT_EQ(user.signInHosts, std::vector<std::string>(testCase.expectedAsked, "127.0.0.1"));
        EXPECT_TRUE(user.credentials.empty());
    }
}

// The page's file input asks for one file or several as the input allows, with its types as a
// filter, and the page gets exactly the chosen files.
TEST_F(PageDialogs, TheFileChooserAsksForOneOrSeveralAndThePageGetsThem)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sitewrap-files-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : { "first.txt", "second.txt" })
        std::ofstream(folder / name) << name;
    const std::string first = folder / "first.txt";
    const std::string second = folder / "second.txt";
    struct Case {
        const char* what;
        const char* attributes;
        // The answers to the page's clicks in turn; none cancels.
        std::vector<std::optional<std::vector<std::string>>> answers;
        bool expectedMultiple;
        const char* expectedNames;
    };
    const Case cases[] = {
        { "one file", "accept='text/plain'", { std::vector<std::string> { first } }, false, "first.txt" },
        { "several", "multiple accept='text/plain'", { std::vector<std::string> { first, second } }, true, "first.txt,second.txt" },
        // A cancelled chooser leaves the input empty and the next click asks again.
        { "cancelled, then one", "accept='text/plain'", { std::nullopt, std::vector<std::string> { second } }, false, "second.txt" },
    };
    TestHttpServer server;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        server.handle("/files", [&testCase](const TestHttpRequest&) {
            return titled("Files", std::string("<input type='file' id='pick' ") + testCase.attributes + ">");
        });
        user.filesAsked.clear();
        user.filesAnswered = 0;
        TestBrowserWindow browser(services);
        ASSERT_TRUE(showPage(browser, server.url("/files"), "Files"));
        const std::string names = "[...document.getElementById('pick').files].map(f => f.name).join(',')";
        for (size_t click = 0; click < testCase.answers.size(); ++click) {
            user.files = testCase.answers[click];
            ASSERT_TRUE(evaluate(browser, "document.getElementById('pick').click(); true"));
            // The page asks again only once its earlier chooser has its answer.
            ASSERT_TRUE(testWaitUntilIterating([&] { return user.filesAnswered > click; }, 30s));
        }
        EXPECT_EQ(user.filesAsked.size(), testCase.answers.size());
        for (const auto& asked : user.filesAsked) {
            EXPECT_EQ(asked.multiple, testCase.expectedMultiple);
            EXPECT_TRUE(asked.filtered);
        }
        EXPECT_TRUE(testWaitUntilIterating([&] {
            auto value = evaluate(browser, names);
            return value && value->is_string() && value->get<std::string>() == testCase.expectedNames;
        }, 30s)) << evaluate(browser, names).value_or(nullptr).dump();
    }
    std::filesystem::remove_all(folder);
}

// confirm is true for OK and false for Cancel, a prompt gives what was typed or null, and an alert
// shows the page's message; the questions carry the page's words and the prompt's default text.
TEST_F(PageDialogs, ScriptDialogsGiveThePageTheUsersAnswer)
{
    using Kind = KVUserQuestions::ScriptDialog::Kind;
    struct Case {
        const char* script;
        KVUserQuestions::ScriptDialogAnswer answer;
        Kind expectedKind;
        const char* expectedMessage;
        const char* expectedDefault;
        nlohmann::json expectedValue;
    };
    const Case cases[] = {
        { "confirm('Delete \"everything\"?')", { true, {}, false }, Kind::Confirm, "Delete \"everything\"?", "", true },
        { "confirm('Delete it?')", { false, {}, false }, Kind::Confirm, "Delete it?", "", false },
        { "prompt('Your name?', 'Ann')", { true, "Bea </script>", false }, Kind::Prompt, "Your name?", "Ann", "Bea </script>" },
        { "prompt('Your name?', 'Ann')", { false, "ignored", false }, Kind::Prompt, "Your name?", "Ann", nullptr },
        { "alert('<b>Saved</b>'); 'after'", { true, {}, false }, Kind::Alert, "<b>Saved</b>", "", "after" },
    };
    TestHttpServer server;
    server.handle("/page", [](const TestHttpRequest&) { return titled("Dialogs"); });
    TestBrowserWindow browser(services);
    ASSERT_TRUE(showPage(browser, server.url("/page"), "Dialogs"));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        user.dialogs.clear();
        user.dialogAnswer = [&testCase](const KVUserQuestions::ScriptDialog&) { return testCase.answer; };
        auto value = evaluate(browser, testCase.script);
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, testCase.expectedValue);
        ASSERT_EQ(user.dialogs.size(), 1u);
        EXPECT_EQ(user.dialogs[0].kind, testCase.expectedKind);
        EXPECT_EQ(user.dialogs[0].message, testCase.expectedMessage);
        EXPECT_EQ(user.dialogs[0].defaultText, testCase.expectedDefault);
        // All in one page load: from its second dialog on, the page's dialogs can be stopped.
        EXPECT_EQ(user.dialogs[0].offerToStop, &testCase != &cases[0]);
    }
}

// A page that opens alert after alert offers to stop them from the second on; once stopped, the
// rest are answered at once (confirm false, prompt null) until the page loads again.
TEST_F(PageDialogs, APageInADialogLoopCanBeStoppedUntilItLoadsAgain)
{
    TestHttpServer server;
    server.handle("/page", [](const TestHttpRequest&) { return titled("Loop"); });
    TestBrowserWindow browser(services);
    ASSERT_TRUE(showPage(browser, server.url("/page"), "Loop"));
    // The user ticks the box in the third dialog.
    user.dialogAnswer = [this](const KVUserQuestions::ScriptDialog&) { return KVUserQuestions::ScriptDialogAnswer { true, {}, user.dialogs.size() == 3 }; };
    auto value = evaluate(browser, "for (let i = 0; i < 50; ++i) alert('again ' + i); [confirm('Sure?'), prompt('Name?', 'Ann')]");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, nlohmann::json::array({ false, nullptr }));
    ASSERT_EQ(user.dialogs.size(), 3u);
    EXPECT_FALSE(user.dialogs[0].offerToStop);
    EXPECT_TRUE(user.dialogs[1].offerToStop);
    EXPECT_TRUE(user.dialogs[2].offerToStop);
    EXPECT_EQ(user.dialogs[2].message, "again 2");

    // A new load shows the page's dialogs again.
    ASSERT_TRUE(showPage(browser, server.url("/page?again"), "Loop"));
    user.dialogAnswer = [](const KVUserQuestions::ScriptDialog&) { return KVUserQuestions::ScriptDialogAnswer { true, {}, false }; };
    value = evaluate(browser, "confirm('Back again?')");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, true);
    ASSERT_EQ(user.dialogs.size(), 4u);
    EXPECT_FALSE(user.dialogs[3].offerToStop);
}

// A page asking for the camera and microphone gets a question naming its host; the answer holds
// for that host for the rest of the session without asking again.
TEST_F(PageDialogs, CameraAndMicrophoneAreAskedOncePerHost)
{
    struct Case {
        const char* address;
        int answer;
        const char* expectedResult;
    };
    const Case cases[] = {
        { "127.0.0.1", 1, "allowed" },
        { "127.0.0.2", 0, "NotAllowedError" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.address);
        TestHttpServer server({}, 0, testCase.address);
        server.handle("/call", [](const TestHttpRequest&) { return titled("Call"); });
        TestBrowserWindow browser(services);
        // The test display has no camera: the engine's stand-in devices take their place.
        g_object_set(browser.selected().webview()->settings(), "enable-mock-capture-devices", TRUE, nullptr);
        ASSERT_TRUE(showPage(browser, server.url("/call"), "Call"));
        user.questions.clear();
        user.answer = testCase.answer;
        const std::string call = "navigator.mediaDevices.getUserMedia({ video: true, audio: true })"
                                 ".then(stream => { stream.getTracks().forEach(track => track.stop()); document.title = 'allowed'; },"
                                 " error => { document.title = error.name; }); true";
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_TRUE(evaluate(browser, "document.title = 'Call'; true"));
            ASSERT_TRUE(evaluate(browser, call));
            EXPECT_TRUE(testWaitUntilIterating([&] { return browser.selected().webview()->title() != "Call"; }, 30s));
            EXPECT_EQ(browser.selected().webview()->title(), testCase.expectedResult);
        }
        ASSERT_EQ(user.questions.size(), 1u) << "the second request is answered from the first answer";
        EXPECT_EQ(user.questions[0].message, std::string("Allow \u201c") + testCase.address + "\u201d to use your camera and microphone?");
    }
}
