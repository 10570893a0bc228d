/*
 * Runs the downloads list, its toolbar button and pop-over, the reveal in the file manager and the
 * completion notice against a local HTTP server and a test desktop. Downloads are real transfers
 * into a temporary folder, and a stalling answer holds some of them under way for as long as a
 * test needs. Clicks and key presses are sent to the widgets, and since most effects arrive
 * through the main loop, the tests wait with testWaitUntilIterating before they check.
 * DownloadsWindow gives a test its own queue and window, while the last test puts the button into
 * a whole browser window.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestKeyPress.h"
#include "TestWait.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/downloads/KVDownloadOperation.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "page/TestNotificationDesktop.h"
#include "shell/KVDesktopPlatform.h"
#include "shell/KVDownloadCompleteNotifier.h"
#include "shell/AppDelegate.h"
#include "shell/KVDownloadToolbarItem.h"
#include "shell/KVMainWindowController.h"
#include "shell/TestFileManager.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <optional>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using State = KVDownloadOperation::State;

// Answers that make a download run, finish or fail, from a real server.
struct DownloadSite {
    // Of these 1,000,000 bytes 400,000 arrive, which is where the fraction 0.4 and the text "400.0
    // kB of 1.0 MB" come from.
    static constexpr size_t slowSize = 1000000;
    TestHttpServer server;
    DownloadSite()
    {
        server.handle("/report.pdf", [](const TestHttpRequest&) {
            return TestHttpResponse { .contentType = "application/pdf", .body = std::string(2000, 'p') };
        });
        server.handle("/broken.zip", [](const TestHttpRequest&) {
            return TestHttpResponse { .status = 500, .contentType = "text/plain", .body = "no" };
        });
        // Two fifths arrive, then nothing more while the test runs: the transfer stays under way.
        for (int index = 0; index < 12; ++index)
            server.handle("/slow" + std::to_string(index) + ".iso", [](const TestHttpRequest&) {
                // Twelve such files let a test queue more downloads than the list shows without
                // scrolling.
                return TestHttpResponse { .contentType = "application/octet-stream", .body = std::string(slowSize, 'i'), .stallAfter = slowSize * 2 / 5 };
            });
    }
};

// A downloads button in a window of its own, over a queue of its own writing into a fresh folder.
struct DownloadsWindow {
    std::string folder;
    // Declared before the toolbar item that holds a pointer to it, so it is destroyed after that
    // item.
    KVDownloadQueue queue { {} };
    Gtk::Window window;
    // Goes before the window, with its button still in it, as in a browser window.
    std::unique_ptr<KVDownloadToolbarItem> owner = std::make_unique<KVDownloadToolbarItem>(&queue);
    // Refers into owner and is valid only until the destructor resets it.
    KVDownloadToolbarItem& item = *owner;

    DownloadsWindow()
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/sitewrap-downloads-XXXXXX";
        folder = ::mkdtemp(pattern);
        window.set_default_size(600, 200);
        window.add(item.downloadToolbarItemButton());
        window.show_all();
        // The pop-over is shown relative to the button, which needs a window that is already on
        // screen.
        testWaitUntilIterating([&] { return window.get_mapped(); }, 10s);
    }
    ~DownloadsWindow()
    {
        owner.reset();
        // With an error code the removal reports a failure instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The name serves both as the path on the server and as the file name in the folder. The
    // returned pointer lets a test go on watching a download after the queue has dropped it.
    std::shared_ptr<KVDownloadOperation> add(const DownloadSite& site, const std::string& name)
    {
        KVDownloadOperation::Request request;
        request.path = folder + "/" + name;
        request.url = site.server.url("/" + name);
        auto operation = KVDownloadOperation::make(request);
        queue.addDownloadOperation(operation);
        return operation;
    }

    bool open()
    {
        item.downloadToolbarItemButton().clicked();
        return testWaitUntilIterating([&] {
            // GTK reports a height of 1 for a widget that has not been laid out, so being mapped
            // is not enough before sizes are checked.
            return item.downloadPopover().get_mapped() && item.downloadScrollView().get_allocated_height() > 1;
        }, 10s);
    }

    // Dereferences the delegate and the cell without a check, so the list must have been opened
    // and the index must be below rows().
    KVDownloadCellView& row(int index) { return *item.tableViewDownloadDelegate()->cellViewForRow(index); }
    // -1 tells a list that has no delegate yet from one with no rows.
    int rows() { return item.tableViewDownloadDelegate() ? item.tableViewDownloadDelegate()->numberOfRowsInTableView() : -1; }
};

// Looks for exactly this state between turns of the main loop, so a state that passes quickly can
// be missed. Finished and Failed last, and Downloading lasts for the stalling files.
bool waitForState(const std::shared_ptr<KVDownloadOperation>& operation, State state)
{
    return testWaitUntilIterating([&] { return operation->done() == state; }, 20s);
}

// Comparing all three flags at once also catches a button that is shown when it should not be.
struct ButtonsShown {
    bool reveal, cancel, resume;
    bool operator==(const ButtonsShown&) const = default;
};

ButtonsShown buttonsOf(KVDownloadCellView& cell)
{
    // get_visible reads the widget's own flag and not whether it is on screen, so the answer
    // doesn't depend on the pop-over being mapped.
    return { cell.showInFinderButton.get_visible(), cell.cancelDownloadButton.get_visible(), cell.resumeDownloadButton.get_visible() };
}

// The key press the window system would deliver to the focused window.
void pressEscape(Gtk::Window& window)
{
    testPressKey(GTK_WIDGET(window.gobj()), GDK_KEY_Escape);
}

// Builds the URI with GIO so that escaping follows its rules, and copies the text out before the
// local holders go.
std::string fileUri(const std::string& path)
{
    auto file = KVGObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    KVGChars uri(g_file_get_uri(file.get()));
    return uri.get();
}

} // namespace

TEST(KVDownloadsList, RowsShowWhatEachDownloadIsDoingAndWhatTheUserCanDoNext)
{
    DownloadSite site;
    DownloadsWindow downloads;
    auto running = downloads.add(site, "slow0.iso");
    auto finished = downloads.add(site, "report.pdf");
    auto failed = downloads.add(site, "broken.zip");
    // Waits for the byte count and not just the state, because the row's figures are checked below
    // and the state turns to Downloading before all 400,000 bytes are in.
    ASSERT_TRUE(testWaitUntilIterating([&] { return running->downloaded() == DownloadSite::slowSize * 2 / 5; }, 20s));
    ASSERT_TRUE(waitForState(finished, State::Finished));
    ASSERT_TRUE(waitForState(failed, State::Failed));
    ASSERT_EQ(running->done(), State::Downloading);
    // One running download among ended ones is enough to keep the button animated.
    EXPECT_TRUE(downloads.item.buttonAnimating());

    ASSERT_TRUE(downloads.open());
    ASSERT_EQ(downloads.rows(), 3);

    // Rows follow the order in which the downloads were added.
    KVDownloadCellView& runningRow = downloads.row(0);
    EXPECT_EQ(runningRow.downloadName.get_text(), "slow0.iso");
    EXPECT_EQ(runningRow.downloadStatus.get_text(), "Downloading");
    EXPECT_TRUE(runningRow.progressIndicator.get_visible());
    EXPECT_DOUBLE_EQ(runningRow.progressIndicator.get_fraction(), 0.4);
    EXPECT_EQ(runningRow.downloadedBytes.get_text().substr(0, std::string("400.0\u00a0kB of 1.0\u00a0MB").size()),
              "400.0\u00a0kB of 1.0\u00a0MB");
    EXPECT_EQ(buttonsOf(runningRow), (ButtonsShown { false, true, false }));

    KVDownloadCellView& finishedRow = downloads.row(1);
    EXPECT_EQ(finishedRow.downloadName.get_text(), "report.pdf");
    EXPECT_EQ(finishedRow.downloadStatus.get_text(), "Downloaded");
    // The 2000 bytes appear in decimal units, and an ended download shows just its size without
    // "of".
    EXPECT_EQ(finishedRow.downloadedBytes.get_text(), "2.0\u00a0kB");
    EXPECT_FALSE(finishedRow.progressIndicator.get_visible());
    EXPECT_EQ(buttonsOf(finishedRow), (ButtonsShown { true, false, false }));

    KVDownloadCellView& failedRow = downloads.row(2);
    ASSERT_FALSE(failed->failureReason().empty());
    EXPECT_EQ(failedRow.downloadStatus.get_text(), "Failed \u2014 " + failed->failureReason());
    EXPECT_NE(failed->failureReason().find("500"), std::string::npos) << failed->failureReason();
    EXPECT_FALSE(failedRow.progressIndicator.get_visible());
    // Resume is offered after a failure only if there is resume data, so the expectation is taken
    // from the download itself.
    EXPECT_EQ(buttonsOf(failedRow), (ButtonsShown { false, false, failed->resData().has_value() }));

    // The once-a-second updater moves the running row's dots on.
    EXPECT_TRUE(testWaitUntilIterating([&] { return runningRow.downloadStatus.get_text() == "Downloading."; }, 5s))
        << runningRow.downloadStatus.get_text();
    // Each text stands for about a second, long enough for the polling to see it before the next
    // dot is added.
    EXPECT_TRUE(testWaitUntilIterating([&] { return runningRow.downloadStatus.get_text() == "Downloading.."; }, 5s))
        << runningRow.downloadStatus.get_text();

    // Cancel from the row: the transfer stops, the row says so and the button stops spinning.
    runningRow.cancelDownloadButton.clicked();
    EXPECT_TRUE(testWaitUntilIterating([&] { return runningRow.downloadStatus.get_text() == "Canceled"; }, 10s))
        << runningRow.downloadStatus.get_text();
    EXPECT_TRUE(running->isCanceled());
    EXPECT_FALSE(runningRow.progressIndicator.get_visible());
    // This was the only download under way; the finished and the failed one don't animate the
    // button.
    EXPECT_TRUE(testWaitUntilIterating([&] { return !downloads.item.buttonAnimating(); }, 10s));

    // Closing the pop-over stops its updater.
    downloads.item.downloadPopover().popdown();
    EXPECT_TRUE(testWaitUntilIterating([&] { return !downloads.item.tableViewDownloadDelegate()->updatesAllowed(); }, 5s));
}

TEST(KVDownloadsList, ResumeFromTheRowAsksTheServerForTheRestAndWidensThePopover)
{
    DownloadSite site;
    DownloadsWindow downloads;
    auto finished = downloads.add(site, "report.pdf");
    auto interrupted = downloads.add(site, "slow0.iso");
    ASSERT_TRUE(waitForState(finished, State::Finished));
    // The partial data has to be there before the cancel, or there would be nothing to resume
    // from.
    ASSERT_TRUE(testWaitUntilIterating([&] { return interrupted->downloaded() == DownloadSite::slowSize * 2 / 5; }, 20s));
    interrupted->cancelDownload();
    // Cancelling takes a while: isCanceled alone may hold while the transfer is still being wound
    // up, so the resume data is read only after isCanceling has turned false.
    ASSERT_TRUE(testWaitUntilIterating([&] { return interrupted->isCanceled() && !interrupted->isCanceling(); }, 10s));
    ASSERT_TRUE(interrupted->resData().has_value());

    // Nothing runs: the pop-over opens narrow and the cancelled row offers Resume.
    ASSERT_TRUE(downloads.open());
    // The list is 16 points narrower than the pop-over: 284 of 300 when nothing runs, 454 of 470
    // when something does.
    EXPECT_EQ(downloads.item.downloadScrollView().get_allocated_width(), 300 - 16);
    KVDownloadCellView& row = downloads.row(1);
    EXPECT_EQ(row.downloadStatus.get_text(), "Canceled");
    EXPECT_EQ(buttonsOf(row), (ButtonsShown { false, false, true }));

    row.resumeDownloadButton.clicked();
    // Checked without waiting: the button goes away within the click itself, so it can't be
    // clicked twice.
    EXPECT_FALSE(row.resumeDownloadButton.get_visible());
    ASSERT_TRUE(testWaitUntilIterating([&] {
        // A Range header on this path shows that the rest was asked for and not the whole file
        // again. Header names are looked up in lower case.
        for (const auto& request : site.server.requests())
            if (request.path == "/slow0.iso" && request.headers.count("range"))
                return true;
        return false;
    }, 10s));
    ASSERT_TRUE(waitForState(interrupted, State::Downloading));
    // The pop-over stayed open throughout, so it has to widen in place when the download starts
    // running.
    EXPECT_TRUE(testWaitUntilIterating([&] { return downloads.item.downloadScrollView().get_allocated_width() == 470 - 16; }, 5s));
    // Compares only the beginning, because the number of dots changes while the test looks.
    EXPECT_TRUE(testWaitUntilIterating([&] { return row.downloadStatus.get_text().rfind("Downloading", 0) == 0; }, 5s))
        << row.downloadStatus.get_text();
    EXPECT_EQ(buttonsOf(row), (ButtonsShown { false, true, false }));
}

TEST(KVDownloadsList, ClearDropsEndedAndWaitingRowsKeepsRunningOnesAndClosesWhenEmpty)
{
    DownloadSite site;
    DownloadsWindow downloads;
    auto finished = downloads.add(site, "report.pdf");
    ASSERT_TRUE(waitForState(finished, State::Finished));
    std::vector<std::shared_ptr<KVDownloadOperation>> slow;
    // Five downloads against three places: the first three run and stall, which keeps the last two
    // waiting.
    for (int index = 0; index < 5; ++index)
        slow.push_back(downloads.add(site, "slow" + std::to_string(index) + ".iso"));
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(waitForState(slow[index], State::Downloading));
    // Lets the queue's own work settle, so that Waiting below means held back and not merely about
    // to start.
    downloads.queue.waitForPasses();
    ASSERT_EQ(slow[3]->done(), State::Waiting);
    ASSERT_EQ(slow[4]->done(), State::Waiting);

    ASSERT_TRUE(downloads.open());
    // One finished, three running and two waiting.
    ASSERT_EQ(downloads.rows(), 6);
    downloads.item.clearButton().clicked();
    EXPECT_TRUE(testWaitUntilIterating([&] { return downloads.rows() == 3; }, 5s)) << downloads.rows();
    std::vector<std::string> names;
    for (int row = 0; row < downloads.rows(); ++row)
        names.push_back(downloads.row(row).downloadName.get_text());
    // The rows that stay keep their order.
    EXPECT_EQ(names, (std::vector<std::string> { "slow0.iso", "slow1.iso", "slow2.iso" }));
    EXPECT_TRUE(downloads.item.downloadPopover().get_visible());

    // The dropped waiting ones never start, even once places free up.
    for (int index = 0; index < 3; ++index) {
        slow[index]->cancelDownload();
        // The place is free only when the cancel is complete, so each one is waited for before the
        // next.
        ASSERT_TRUE(testWaitUntilIterating([&] { return slow[index]->isCanceled() && !slow[index]->isCanceling(); }, 10s));
    }
    downloads.queue.waitForPasses();
    // Counted on the server, so a download that started and was dropped again would show up too.
    EXPECT_EQ(site.server.requestCount("/slow3.iso"), 0u);
    EXPECT_EQ(site.server.requestCount("/slow4.iso"), 0u);

    downloads.item.clearButton().clicked();
    // Cancelled downloads count as ended, so this second clear leaves nothing. The queue is empty
    // at once, while the pop-over closes a little later.
    EXPECT_TRUE(downloads.queue.operationsArray().empty());
    EXPECT_TRUE(testWaitUntilIterating([&] { return !downloads.item.downloadPopover().get_visible(); }, 5s));
}

TEST(KVDownloadsList, PopoverIsWideWhileDownloadsRunAndItsListGrowsByRowsUpToEight)
{
    struct Case {
        int finished;
        int running;
        int width;
        int listHeight;
    };
    // A row is 70 high. An empty list keeps the height of one row, three rows give 210, and twelve
    // are cut off at eight, which is 560.
    const Case cases[] = {
        { 0, 0, 300, 70 },
        { 3, 0, 300, 210 },
        { 0, 12, 470, 560 },
    };
    for (const auto& testCase : cases) {
        // The totals 0, 3 and 12 differ, so the number names the case.
        SCOPED_TRACE(testCase.finished + testCase.running);
        DownloadSite site;
        DownloadsWindow downloads;
        for (int index = 0; index < testCase.finished; ++index) {
            auto operation = downloads.add(site, "report.pdf");
            // All of these use the same file name, so each one ends before the next is added.
            ASSERT_TRUE(waitForState(operation, State::Finished));
        }
        std::vector<std::shared_ptr<KVDownloadOperation>> running;
        for (int index = 0; index < testCase.running; ++index)
            running.push_back(downloads.add(site, "slow" + std::to_string(index) + ".iso"));
        // Only the first has to run: one active download makes the pop-over wide, and with twelve
        // queued the later ones may still be waiting.
        if (testCase.running) {
            ASSERT_TRUE(waitForState(running.front(), State::Downloading));
        }

        ASSERT_TRUE(downloads.open());
        Gtk::ScrolledWindow& list = downloads.item.downloadScrollView();
        EXPECT_EQ(list.get_allocated_height(), testCase.listHeight);
        EXPECT_EQ(list.get_allocated_width(), testCase.width - 16);
        // The pop-over may add its own frame around the content, so its width is only a lower
        // bound.
        EXPECT_GE(downloads.item.downloadPopover().get_allocated_width(), testCase.width);
        EXPECT_EQ(downloads.rows(), testCase.finished + testCase.running);
        // Past eight rows the list scrolls instead of growing.
        auto adjustment = list.get_vadjustment();
        // The scroll range is filled in by the layout, which can come after the pop-over is
        // mapped.
        EXPECT_TRUE(testWaitUntilIterating([&] { return adjustment->get_upper() > 0; }, 5s));
        // The extra 1 absorbs rounding. Twelve rows need 840 against a page of 560, while up to
        // eight rows fit exactly.
        EXPECT_EQ(adjustment->get_upper() > adjustment->get_page_size() + 1, testCase.running + testCase.finished > 8)
            << adjustment->get_upper() << " " << adjustment->get_page_size();
    }
}

TEST(KVDownloadsList, EscapeClosesThePopover)
{
    DownloadSite site;
    DownloadsWindow downloads;
    ASSERT_TRUE(waitForState(downloads.add(site, "report.pdf"), State::Finished));
    ASSERT_TRUE(downloads.open());
    // The key goes to the main window and not to the pop-over, as it would from the keyboard.
    pressEscape(downloads.window);
    EXPECT_TRUE(testWaitUntilIterating([&] { return !downloads.item.downloadPopover().get_visible(); }, 5s));
    // Closing by key has to stop the updater just as popdown() does.
    EXPECT_TRUE(testWaitUntilIterating([&] { return !downloads.item.tableViewDownloadDelegate()->updatesAllowed(); }, 5s));
}

TEST(KVDownloadsList, RevealShowsTheFileSelectedInTheFileManager)
{
    auto& desktop = NotificationDesktop::shared();
    // Set up on the test desktop's bus before the click, so that something is there to answer the
    // reveal.
    TestFileManager fileManager(desktop.address());
    DownloadSite site;
    DownloadsWindow downloads;
    auto finished = downloads.add(site, "report.pdf");
    ASSERT_TRUE(waitForState(finished, State::Finished));
    ASSERT_TRUE(downloads.open());
    downloads.row(0).showInFinderButton.clicked();
    ASSERT_TRUE(testWaitUntilIterating([&] { return !fileManager.calls().empty(); }, 10s));
    const auto& call = fileManager.calls().front();
    EXPECT_EQ(call.method, "ShowItems");
    // The file manager interface takes URIs and not paths, so the expected value is converted.
    EXPECT_EQ(call.uris, std::vector<std::string> { fileUri(finished->path()) });
    EXPECT_EQ(call.startupId, "");
}

TEST(KVDownloadsList, RevealOpensTheFolderWhenNoFileManagerAnswers)
{
    // No TestFileManager is created here, which leaves the reveal to fall back on opening the
    // folder. Only the call to shared() matters, its result is not used.
    auto& desktop = NotificationDesktop::shared();
    (void)desktop;
    // The desktop's folder handler, for this process's home: it writes down what it was asked to open.
    std::string data = g_get_user_data_dir(), config = g_get_user_config_dir();
    std::string opened = data + "/folder-opened.txt";
    std::filesystem::create_directories(data + "/applications");
    std::filesystem::create_directories(config);
    std::string script = data + "/open-folder.sh";
    // The script writes to a side file and then renames it, so the awaited file never exists half
    // written.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << ".part' && mv '" << opened << ".part' '" << opened << "'\n";
    ::chmod(script.c_str(), 0755);
    // The file name here must match the entry in mimeapps.list below, which is how GIO finds the
    // default handler for inode/directory.
    std::ofstream(data + "/applications/sitewrap-test-folders.desktop")
        << "[Desktop Entry]\nType=Application\nName=Folders\nExec=" << script << " %u\nMimeType=inode/directory;\nNoDisplay=true\n";
    std::ofstream(config + "/mimeapps.list") << "[Default Applications]\ninode/directory=sitewrap-test-folders.desktop\n";

    char pattern[] = "/tmp/sitewrap-reveal-XXXXXX";
    std::string folder = ::mkdtemp(pattern);
    std::string path = folder + "/report.pdf";
    std::ofstream(path) << "pdf";
    // Stays empty until the callback has run, which tells no answer yet from any answer. The
    // callback writes to this local, so the test has to wait for it.
    std::optional<KVDesktopPlatform::Reveal> result;
    KVDesktopPlatform::revealFile(path, [&](KVDesktopPlatform::Reveal reveal) { result = reveal; });
    ASSERT_TRUE(testWaitUntilIterating([&] { return result.has_value(); }, 20s));
    EXPECT_EQ(*result, KVDesktopPlatform::Reveal::openedFolder);
    // The result reports the launch, and the script may still be running then, so its file is
    // awaited separately.
    ASSERT_TRUE(testWaitUntilIterating([&] { return std::filesystem::exists(opened); }, 20s));
    std::ifstream in(opened);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string argument((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The launcher hands a local folder over as a path or as a file URI, whichever the handler takes.
    auto handed = KVGObjectRef<GFile>::adopt(g_file_new_for_commandline_arg(argument.c_str()));
    // Turning either form back into a path makes the two comparable.
    KVGChars handedPath(g_file_get_path(handed.get()));
    EXPECT_STREQ(handedPath.get(), folder.c_str()) << argument;
    std::filesystem::remove_all(folder);
    std::filesystem::remove(opened);
}

TEST(KVDownloadsList, AFinishedDownloadIsAnnouncedAndClickingTheNoticeRevealsIt)
{
    auto& desktop = NotificationDesktop::shared();
    TestFileManager fileManager(desktop.address());
    // Created before the download is added, so that it is already there when the download
    // finishes.
    KVDownloadCompleteNotifier notifier;
    DownloadSite site;
    DownloadsWindow downloads;
    // The notification server is shared with other tests, so notices are counted from here and not
    // from zero.
    size_t before = desktop.server().notifications().size();
    auto finished = downloads.add(site, "report.pdf");
    ASSERT_TRUE(waitForState(finished, State::Finished));
    ASSERT_TRUE(testWaitUntilIterating([&] { return desktop.server().notifications().size() > before; }, 10s));
    // A copy and not a reference, since later notices could move the stored ones.
    const auto notification = desktop.server().notifications().back();
    EXPECT_EQ(notification.summary, "report.pdf \u2014 Download complete");
    // "default" is the action that desktop notifications send for a click on the notice itself.
    EXPECT_NE(std::find(notification.actions.begin(), notification.actions.end(), "default"), notification.actions.end());

    // A failed download is no news of this kind.
    auto failed = downloads.add(site, "broken.zip");
    ASSERT_TRUE(waitForState(failed, State::Failed));

    desktop.server().invokeAction(notification.id, "default");
    ASSERT_TRUE(testWaitUntilIterating([&] { return !fileManager.calls().empty(); }, 10s));
    EXPECT_EQ(fileManager.calls().front().method, "ShowItems");
    EXPECT_EQ(fileManager.calls().front().uris, std::vector<std::string> { fileUri(finished->path()) });
    // Checked after the click has made its round trip, which gives a wrong notice for the failed
    // download time to arrive.
    EXPECT_EQ(desktop.server().notifications().size(), before + 1);
}

TEST(KVDownloadsList, TheBrowserWindowsToolbarCarriesTheButtonAndTheWindowClosesWithThePopoverOpen)
{
    Gtk::Application& application = NotificationDesktop::shared().application();
    DownloadSite site;
    // Declared before the controller that gets a pointer to it, so it outlives the window.
    KVDownloadQueue queue({});
    KVBrowsingServices services = TestBrowserWindow::systemServices();
    // Replaces just the queue in this copy of the services, so the window's button follows the
    // downloads added here.
    services.downloadQueue = &queue;
    AppDelegate delegate;
    auto controller = std::make_unique<KVMainWindowController>(application, delegate, services);
    controller->window().show();
    ASSERT_TRUE(testWaitUntilIterating([&] { return controller->window().get_mapped(); }, 10s));

    Gtk::Button& button = controller->downloads().downloadToolbarItemButton();
    EXPECT_TRUE(button.get_mapped());
    EXPECT_EQ(button.get_tooltip_text(), "Downloads");
    EXPECT_EQ(button.get_accessible()->get_name(), "Downloads");
    // The button sits in this very window and not in one of its own.
    EXPECT_EQ(button.get_toplevel(), &controller->window());

    char pattern[] = "/tmp/sitewrap-downloads-XXXXXX";
    std::string folder = ::mkdtemp(pattern);
    KVDownloadOperation::Request request;
    request.path = folder + "/slow0.iso";
    request.url = site.server.url("/slow0.iso");
    auto running = KVDownloadOperation::make(request);
    queue.addDownloadOperation(running);
    ASSERT_TRUE(waitForState(running, State::Downloading));
    EXPECT_TRUE(controller->downloads().buttonAnimating());
    button.clicked();
    ASSERT_TRUE(testWaitUntilIterating([&] { return controller->downloads().downloadPopover().get_mapped(); }, 10s));

    // The pop-over hangs off the window: the window's end takes it along without harm, and the
    // download, which belongs to the application, goes on.
    controller.reset();
    // The queue and this test still hold the download, and the stalled answer keeps it from
    // finishing by itself, so any other state would come from closing the window.
    EXPECT_EQ(running->done(), State::Downloading);
    EXPECT_FALSE(running->isCanceled());
    std::filesystem::remove_all(folder);
}
