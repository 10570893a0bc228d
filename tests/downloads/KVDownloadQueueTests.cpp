/*
 * Runs a real KVDownloadQueue against a local HTTP server inside a temporary home and follows
 * downloads through transfer, cancel, resume, retry, failure and restart. Server handlers shape
 * each case by stalling or dropping an answer after a given number of bytes, and the recorded
 * requests show where a resume began. State changes and broadcasts need the main context to turn,
 * so the tests wait by iterating it and never just sleep. Bytes gather in a .part file beside the
 * target until the download finishes. A test that needs its own services must call openQueue
 * before add, which otherwise opens a queue with the defaults.
 */
#include "TarvoHelper/TestReadOnlyFolder.h"
#include "TestFileSizeLimit.h"
#include "TestHttpServer.h"
#include "TestLogCapture.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/stores/KVAtomicFile.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = KVDownloadOperation::State;

namespace {

// The limit for waits whose condition is expected to come true. The one wait that expects nothing
// to happen uses a short time of its own.
constexpr auto patience = 20s;

// Bytes no two offsets of which look alike, so a resume that lands at the wrong place shows.
std::string fileBody(size_t size, unsigned seed = 1)
{
    std::string body(size, '\0');
    // The standard fixes this generator's output for a given seed, so bodies are the same on every
    // run, and two seeds give two files that can be told apart.
    std::mt19937 random(seed);
    for (auto& byte : body)
        byte = static_cast<char>(random());
    return body;
}

// A file that cannot be opened reads as an empty string, so a test for an empty file has to check
// separately that the file exists.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const char* stateName(State state)
{
    // Without a default label, compilers can warn when a new state is not named here.
    switch (state) {
    case State::Waiting:
        return "waiting";
    case State::Resuming:
        return "resuming";
    case State::Downloading:
        return "downloading";
    case State::Finished:
        return "finished";
    case State::Failed:
        return "failed";
    case State::Cancelled:
        return "cancelled";
    }
    return "?";
}

// An empty etag leaves the header out altogether, which gives the download no validator to send
// with a later range request.
TestHttpResponse fileResponse(const std::string& body, std::string etag = "\"v1\"")
{
    TestHttpResponse response;
    response.contentType = "application/octet-stream";
    response.body = body;
    if (!etag.empty())
        response.headers["ETag"] = etag;
    return response;
}

// A page's download folder, a local server and one queue, driven from the test's main context the
// way the application's main loop drives it.
class DownloadQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No queue is opened here, so a test can first write a state file or choose its services.
        folder = home.path() + "/Downloads";
        fs::create_directories(folder);
        stateFile = home.configHome() + "/downloads.json";
        fs::create_directories(home.configHome());
    }

    // Ends the queue while the server and everything its handlers read still exist. Left to the
    // destructors, stalledBody and holding would go before the queue, as they are declared after
    // it.
    void TearDown() override { queue.reset(); }

    KVDownloadQueue& openQueue(KVDownloadQueue::Services services = {})
    {
        if (services.stateFile.empty())
            services.stateFile = stateFile;
        // The new queue is constructed before the assignment destroys an old one. A test that
        // opens the same state file again therefore resets the queue first, so that two queues
        // never share it.
        queue = std::make_unique<KVDownloadQueue>(std::move(services));
        return *queue;
    }

    std::shared_ptr<KVDownloadOperation> add(const std::string& name, const std::string& urlPath)
    {
        if (!queue)
            openQueue();
        // The name is only a wish: the queue may number the path when it takes the operation, so
        // tests read operation->path() wherever the name could be taken.
        auto operation = KVDownloadOperation::make({ .path = folder + "/" + name, .url = server.url(urlPath) });
        queue->addDownloadOperation(operation);
        return operation;
    }

    static bool waitForState(const std::shared_ptr<KVDownloadOperation>& operation, State state)
    {
        // The state alone is not enough. A cancel that is still under way would let the test read
        // resume data or call resume in the middle of it, so both conditions must hold at once.
        bool reached = testWaitUntilIterating([&] { return operation->done() == state && !operation->isCanceling(); }, patience);
        if (!reached)
            ADD_FAILURE() << "still " << stateName(operation->done()) << " (" << operation->failureReason() << "), waited for " << stateName(state);
        return reached;
    }

    // Reports nothing itself when the time runs out; the caller has to check the result.
    static bool waitForBytes(const std::shared_ptr<KVDownloadOperation>& operation, uint64_t bytes)
    {
        return testWaitUntilIterating([&] { return operation->downloaded() >= bytes; }, patience);
    }

    // Lets everything the queue has asked of the main thread and of its pass worker happen.
    void settle()
    {
        // A pass may post work to the main loop and that work may ask for another pass, so one
        // round is not enough. Each round waits for the worker and then drains the main context
        // without blocking. Tests call this before they assert that something did not happen.
        for (int round = 0; round < 3; ++round) {
            queue->waitForPasses();
            while (g_main_context_iteration(nullptr, FALSE)) { }
        }
    }

    // Answers with the first bytes of a file and then nothing more, so its download holds a place.
    void serveStalled(const std::string& path)
    {
        // The announced body is 100000 bytes long and 1000 of them come, so the download stays in
        // Downloading until it is cancelled or the queue ends.
        server.handle(path, [this](const TestHttpRequest&) {
            TestHttpResponse response = fileResponse(stalledBody);
            response.stallAfter = 1000;
            return response;
        });
    }

    // Serves `body` at `path`, holding it after its first `heldAt` bytes while `holding` is set.
    void serveHeld(const std::string& path, const std::string& body, size_t heldAt)
    {
        // The body is captured by reference and must outlive the requests. The flag is read once
        // per request: clearing it lets the next request through to the end but does not release
        // an answer that is already held.
        server.handle(path, [this, &body, heldAt](const TestHttpRequest&) {
            TestHttpResponse response = fileResponse(body);
            if (holding)
                response.stallAfter = heldAt;
            return response;
        });
    }

    // A download of a held file, cancelled by the user once its first bytes are on disk.
    std::shared_ptr<KVDownloadOperation> cancelledAfterFirstBytes(const std::string& name, const std::string& path)
    {
        // Expects the path to be served with at least 1000 bytes before the hold. Fatal assertions
        // need a function that returns void, so problems are recorded here without stopping, and
        // callers check the state of what they get back.
        auto operation = add(name, path);
        if (!waitForBytes(operation, 1000))
            ADD_FAILURE() << "the first bytes never came";
        operation->cancelDownload();
        waitForState(operation, State::Cancelled);
        return operation;
    }

    // Three downloads that take every place the queue has.
    std::vector<std::shared_ptr<KVDownloadOperation>> takeEveryPlace()
    {
        // Returns as soon as the three are added, not when they run. A test that depends on the
        // places being taken waits for Downloading on each.
        std::vector<std::shared_ptr<KVDownloadOperation>> running;
        for (const char* name : { "a", "b", "c" }) {
            serveStalled(std::string("/") + name);
            running.push_back(add(std::string(name) + ".bin", std::string("/") + name));
        }
        return running;
    }

    // Compares the whole path. A download that was resumed shows up as further entries, so index 0
    // is its first request and back() its latest.
    std::vector<TestHttpRequest> requestsFor(const std::string& path) const
    {
        std::vector<TestHttpRequest> found;
        for (const auto& request : server.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    TestTemporaryHome home;
    TestHttpServer server;
    std::string folder;
    std::string stateFile;
    // Null until openQueue or the first add.
    std::unique_ptr<KVDownloadQueue> queue;
    const std::string stalledBody = fileBody(100000);
    // Atomic because a handler may read it on another thread while the test changes it.
    std::atomic<bool> holding = true;
};

} // namespace

TEST_F(DownloadQueueTest, FourAddedAtOnceRunThreeAndTheFourthStartsWhenOneEnds)
{
    const std::string whole = fileBody(300000, 2);
    server.handle("/d", [&](const TestHttpRequest&) { return fileResponse(whole); });

    const auto running = takeEveryPlace();
    const auto& a = running[0];
    const auto& b = running[1];
    const auto& c = running[2];
    // Added right behind the three others, before any of them is known to run, so the limit has to
    // hold by order of arrival.
    auto fourth = add("d.bin", "/d");
    for (const auto& one : running)
        ASSERT_TRUE(waitForState(one, State::Downloading));
    // Gives the queue every chance to start the fourth by mistake; without it the zero requests
    // below would prove little.
    settle();
    EXPECT_EQ(fourth->done(), State::Waiting);
    EXPECT_TRUE(fourth->wait());
    EXPECT_EQ(server.requestCount("/d"), 0u);

    // A cancelled transfer gives up its place, which is all the fourth needs: nothing in the test
    // starts it.
    b->cancelDownload();
    ASSERT_TRUE(waitForState(b, State::Cancelled));
    ASSERT_TRUE(waitForState(fourth, State::Finished));
    EXPECT_EQ(readFile(folder + "/d.bin"), whole);
    // The two others must not have been disturbed by the change of places.
    EXPECT_EQ(a->done(), State::Downloading);
    EXPECT_EQ(c->done(), State::Downloading);
}

TEST_F(DownloadQueueTest, ACancelledDownloadResumesWithARangeAndEndsIdentical)
{
    const std::string body = fileBody(3 << 20);
    bool stall = true;
    // Guards stall, which the handler reads while the test writes it.
    std::mutex lock;
    server.handle("/file", [&](const TestHttpRequest&) {
        TestHttpResponse response = fileResponse(body);
        std::lock_guard guard(lock);
        if (stall)
            response.stallAfter = 1 << 20;
        return response;
    });
    std::vector<std::string> broadcasts;
    auto& center = KVNotificationCenter::defaultCenter();
    std::shared_ptr<KVDownloadOperation> operation;
    // The observers must exist before the download does, so the filter holds operation by
    // reference and reads it when an event comes. An event without an operation is ruled out
    // first, because null would equal the still empty variable.
    auto note = [&](const char* name) {
        return [&broadcasts, &operation, name](const KVDownloadEvent& event) {
            if (event.operation && event.operation == operation)
                broadcasts.push_back(name);
        };
    };
    auto started = center.addObserver(KVBroadcasts::downloadStarted, note("started"));
    auto done = center.addObserver(KVBroadcasts::downloadDone, note("done"));
    auto complete = center.addObserver(KVBroadcasts::downloadComplete, note("complete"));

    operation = add("report.pdf", "/file");
    ASSERT_TRUE(waitForBytes(operation, 1 << 20));
    EXPECT_EQ(operation->expectedSize(), int64_t(body.size()));
    // One MiB of three has arrived.
    EXPECT_EQ(operation->getProgress(), 100.0 / 3);
    operation->cancelDownload();
    ASSERT_TRUE(waitForState(operation, State::Cancelled));
    const auto resume = operation->resData();
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->bytes, uint64_t(1 << 20));
    EXPECT_EQ(resume->validator, "\"v1\"");
    // The partial file must be exactly as long as the recorded count, since the next range starts
    // at that count: a difference would leave a gap or an overlap in the finished file.
    EXPECT_EQ(fs::file_size(resume->partialPath), uint64_t(1 << 20));
    // The worker tells of the cancel's end on the main loop after it has let the state go.
    ASSERT_TRUE(testWaitUntilIterating([&] { return broadcasts.size() == 2; }, patience));

    {
        // The block frees the lock before resume sends the request whose handler takes it.
        std::lock_guard guard(lock);
        stall = false;
    }
    operation->resume();
    // Read without a wait: resume changes the state before it returns.
    EXPECT_EQ(operation->done(), State::Resuming);
    ASSERT_TRUE(waitForState(operation, State::Finished));
    EXPECT_EQ(readFile(folder + "/report.pdf"), body);
    EXPECT_FALSE(fs::exists(resume->partialPath));
    EXPECT_FALSE(operation->resData());

    const auto requests = requestsFor("/file");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.count("range"), 0u);
    // 1048576 is 1 << 20, the offset of the first byte not yet on disk, and the open end asks for
    // all the rest. If-Range sends back the saved ETag, so a server that checks it sends a part
    // only of the unchanged file.
    EXPECT_EQ(requests[1].headers.at("range"), "bytes=1048576-");
    EXPECT_EQ(requests[1].headers.at("if-range"), "\"v1\"");
    // The state is set before the broadcasts are delivered, so the last ones may still be queued
    // at this point.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    // A cancel gives "done" without "complete". A finished download gives both, "complete" first.
    EXPECT_EQ(broadcasts, (std::vector<std::string> { "started", "done", "started", "complete", "done" }));
}

TEST_F(DownloadQueueTest, AServerThatWillNotGoOnFromTheBytesOnDiskStartsTheFileOver)
{
    const std::string first = fileBody(2 << 20, 1);
    // The same size as the first file, so the length cannot reveal the change; only the ETag and
    // the bytes differ.
    const std::string changed = fileBody(2 << 20, 7);
    struct Case {
        const char* what;
        // The answer to the resume's request; the body the file must end with.
        std::function<TestHttpResponse(const TestHttpRequest&)> resumeAnswer;
        const std::string* expected;
    };
    const Case cases[] = {
        { "a server without ranges answers 200",
          [&](const TestHttpRequest&) {
              TestHttpResponse response = fileResponse(first);
              response.headers["Accept-Ranges"] = "none";
              return response;
          },
          &first },
        { "the file changed: If-Range fails and 200 brings the new one",
          [&](const TestHttpRequest& request) {
              TestHttpResponse response = fileResponse(changed, "\"v2\"");
              // The download saved "v1", which no longer matches, so this request is answered with
              // the whole new file. A request that carries no If-Range keeps ordinary range
              // support.
              if (request.headers.count("if-range") && request.headers.at("if-range") != "\"v2\"")
                  response.headers["Accept-Ranges"] = "none";
              return response;
          },
          &changed },
        { "416: the range is beyond the file",
          [&](const TestHttpRequest& request) {
              // Refuses just the requests with a range. The download has to ask again without one
              // to get the file, which makes a third request in this case.
              if (request.headers.count("range")) {
                  TestHttpResponse response;
                  response.status = 416;
                  response.headers["Content-Range"] = "bytes */" + std::to_string(first.size());
                  return response;
              }
              return fileResponse(first);
          },
          &first },
    };
    int number = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // A path and file name of its own for each case keeps the recorded requests and the files
        // on disk apart.
        const std::string path = "/case" + std::to_string(++number);
        std::atomic<bool> resuming = false;
        server.handle(path, [&](const TestHttpRequest& request) {
            if (resuming)
                return testCase.resumeAnswer(request);
            TestHttpResponse response = fileResponse(first);
            response.stallAfter = 700000;
            return response;
        });
        auto operation = add("file" + std::to_string(number) + ".bin", path);
        ASSERT_TRUE(waitForBytes(operation, 700000));
        operation->cancelDownload();
        ASSERT_TRUE(waitForState(operation, State::Cancelled));
        // Set before resume, so that the very next request already gets the case's answer.
        resuming = true;
        operation->resume();
        ASSERT_TRUE(waitForState(operation, State::Finished));
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two
        // megabytes of binary data.
        EXPECT_TRUE(readFile(operation->path()) == *testCase.expected) << "the file is not the server's";
        const auto requests = requestsFor(path);
        // At least two and not exactly two, because the 416 case needs one more request to start
        // over.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1].headers.at("range"), "bytes=700000-");
    }
}

TEST_F(DownloadQueueTest, ADownloadWhoseConnectionDropsGoesOnByItselfToTheWholeFile)
{
    const std::string body = fileBody(5 << 20);
    struct Case {
        const char* what;
        size_t sent;
        std::string etag = "\"v1\"";
    };
    // The sizes cover a large part of the file, less than a thousand bytes, and none at all. The
    // last case replaces the default ETag with an empty one, which removes the validator.
    const Case cases[] = {
        { "the connection drops at 40 %", body.size() * 2 / 5 },
        { "Content-Length promises more than comes", 600 },
        { "nothing but the headers", 0 },
        { "no validator: the range is asked for all the same", 4000, "" },
    };
    int number = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::string path = "/cut" + std::to_string(++number);
        std::atomic<int> answers = 0;
        server.handle(path, [&](const TestHttpRequest&) {
            TestHttpResponse response = fileResponse(body, testCase.etag);
            // Cuts the first answer only; the counter goes up with each request, so the second one
            // is served in full.
            if (answers++ == 0)
                response.dropAfter = testCase.sent;
            return response;
        });
        auto operation = add("cut" + std::to_string(number) + ".bin", path);
        // The test never calls resume: the download has to pass through its own retry to get here.
        ASSERT_TRUE(waitForState(operation, State::Finished));
        EXPECT_TRUE(readFile(operation->path()) == body) << "the file is not the server's";
        EXPECT_FALSE(fs::exists(operation->path() + ".part"));
        const auto requests = requestsFor(path);
        ASSERT_EQ(requests.size(), 2u);
        if (testCase.sent > 0) {
            // For the 40 % case this is 5242880 * 2 / 5 = 2097152, so the header reads
            // "bytes=2097152-". Without an ETag the range goes out alone, with no If-Range beside
            // it.
            EXPECT_EQ(requests.back().headers.at("range"), "bytes=" + std::to_string(testCase.sent) + "-");
            EXPECT_EQ(requests.back().headers.count("if-range"), testCase.etag.empty() ? 0u : 1u);
        } else {
            // With zero bytes on disk there is nothing to continue, so the second request is a
            // plain one for the whole file.
            EXPECT_EQ(requests.back().headers.count("range"), 0u) << "there were no bytes to go on from";
        }
    }
}

TEST_F(DownloadQueueTest, AServerThatKeepsDroppingWithoutNewBytesFailsTheDownloadWhichTheUserResumes)
{
    const std::string body = fileBody(1 << 20);
    const size_t sent = 300000;
    std::atomic<bool> whole = false;
    server.handle("/flaky", [&](const TestHttpRequest& request) {
        TestHttpResponse response = fileResponse(body);
        if (!whole)
            // The first answer brings bytes, every later one none: no progress, so the tries end.
            response.dropAfter = request.headers.count("range") ? 0 : sent;
        return response;
    });
    auto operation = add("flaky.bin", "/flaky");
    ASSERT_TRUE(waitForState(operation, State::Failed));
    EXPECT_FALSE(operation->failureReason().empty());
    // Failing after lost connections keeps the resume data, unlike an error status from the
    // server, so the user can still go on from the 300000 bytes.
    ASSERT_TRUE(operation->resData());
    EXPECT_EQ(operation->resData()->bytes, sent);
    EXPECT_EQ(requestsFor("/flaky").size(), 4u) << "the first transfer and three automatic resumes";

    // Must come before resume, or the new request would be dropped as well.
    whole = true;
    operation->resume();
    ASSERT_TRUE(waitForState(operation, State::Finished));
    EXPECT_TRUE(readFile(operation->path()) == body);
    EXPECT_EQ(requestsFor("/flaky").back().headers.at("range"), "bytes=" + std::to_string(sent) + "-");
}

TEST_F(DownloadQueueTest, CancellingWhileAnAutomaticResumeIsDueStopsIt)
{
    const std::string body = fileBody(1 << 20);
    server.handle("/drop", [&](const TestHttpRequest&) {
        TestHttpResponse response = fileResponse(body);
        response.dropAfter = 1000;
        return response;
    });
    auto operation = add("drop.bin", "/drop");
    // In this state the drop has been noticed and the next try is waiting for its delay, which is
    // the moment the cancel has to hit.
    ASSERT_TRUE(waitForState(operation, State::Resuming));
    operation->cancelDownload();
    ASSERT_TRUE(waitForState(operation, State::Cancelled));
    // Longer than the first automatic resume's delay: it must not come.
    testWaitUntilIterating([] { return false; }, 1500ms);
    EXPECT_EQ(operation->done(), State::Cancelled);
    // One request means that the pending try was really taken back and not merely hidden by the
    // state. The resume data stays, so the user may still continue.
    EXPECT_EQ(requestsFor("/drop").size(), 1u);
    EXPECT_TRUE(operation->resData());
}

TEST_F(DownloadQueueTest, AnErrorAnswerFailsTheDownloadWithTheStatusInWordsAndLeavesNoFile)
{
    struct Case {
        int status;
        const char* reason;
    };
    const Case cases[] = {
        { 500, "The server answered 500 Internal Server Error" },
        { 404, "The server answered 404 Not Found" },
        { 403, "The server answered 403 Forbidden" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.status);
        const std::string path = "/status" + std::to_string(testCase.status);
        server.handle(path, [&](const TestHttpRequest&) {
            TestHttpResponse response;
            response.status = testCase.status;
            // A distinctive text, so that the check of the log below can tell whether any of the
            // page's body was written there.
            response.body = "secret page text";
            return response;
        });
        TestLogCapture log("Sitewrap-downloads");
        // The cases all ask for status.bin while earlier operations may still hold that path, so
        // the file checks go through operation->path().
        auto operation = add("status.bin", path);
        ASSERT_TRUE(waitForState(operation, State::Failed));
        EXPECT_EQ(operation->failureReason(), testCase.reason);
        // The body of an error answer is not part of the file, so it must leave neither resume
        // data nor a partial file that a later resume would build on.
        EXPECT_FALSE(operation->resData());
        EXPECT_FALSE(fs::exists(operation->path()));
        EXPECT_FALSE(fs::exists(operation->path() + ".part"));
        // The worker logs after it has set the state.
        EXPECT_TRUE(testWaitUntilIterating([&] { return log.count(testCase.reason) == 1; }, patience));
        EXPECT_EQ(log.count("secret"), 0u);
        EXPECT_EQ(log.count(path), 0u);
        // Nothing to go on from: resume leaves it as it is.
        operation->resume();
        // Checked without a wait, because an accepted resume would already show as Resuming here.
        EXPECT_EQ(operation->done(), State::Failed);
    }
}

TEST_F(DownloadQueueTest, AnEmptyBodyFinishesAsAnEmptyFile)
{
    server.handle("/empty", [](const TestHttpRequest&) { return fileResponse(""); });
    auto operation = add("empty.txt", "/empty");
    ASSERT_TRUE(waitForState(operation, State::Finished));
    // Checked on its own, since reading a missing file would look just like reading an empty one.
    ASSERT_TRUE(fs::exists(folder + "/empty.txt"));
    EXPECT_EQ(fs::file_size(folder + "/empty.txt"), 0u);
    EXPECT_EQ(operation->expectedSize(), 0);
    // Zero of zero bytes counts as complete; a plain division would give no number here.
    EXPECT_EQ(operation->getProgress(), 100.0);
}

TEST_F(DownloadQueueTest, AFullDiskFailsTheDownloadWithTheSystemsReasonAndKeepsWhatArrived)
{
    const std::string body = fileBody(3 << 20);
    server.handle("/big", [&](const TestHttpRequest&) { return fileResponse(body); });
    std::shared_ptr<KVDownloadOperation> operation;
    {
        // Stands in for a full disk: writing beyond 1 MiB fails with the system's "File too
        // large". The block ends the limit before the download is resumed.
        TestFileSizeLimitScope limit(1 << 20);
        ASSERT_TRUE(limit.holds());
        operation = add("big.bin", "/big");
        ASSERT_TRUE(waitForState(operation, State::Failed));
    }
    EXPECT_EQ(operation->failureReason(), "File too large");
    ASSERT_TRUE(operation->resData());
    // What was written up to the limit counts as received, so the resume has 2 MiB of the 3 left
    // to fetch.
    EXPECT_EQ(operation->resData()->bytes, uint64_t(1 << 20));
    // The target appears only when a download finishes; until then the bytes are in the partial
    // file.
    EXPECT_FALSE(fs::exists(folder + "/big.bin"));

    // Room again: resume finishes the file.
    operation->resume();
    ASSERT_TRUE(waitForState(operation, State::Finished));
    EXPECT_TRUE(readFile(folder + "/big.bin") == body);
}

TEST_F(DownloadQueueTest, ADownloadsFolderThatCannotTakeTheFileIsNamedInTheReason)
{
    server.handle("/file", [](const TestHttpRequest&) { return fileResponse("contents"); });
    {
        SCOPED_TRACE("missing");
        // Joined to the downloads folder, this leads to a sibling folder that nobody created. The
        // reason quotes the folder as it was given, with the /../ still in it.
        auto operation = add("../Gone/file.txt", "/file");
        ASSERT_TRUE(waitForState(operation, State::Failed));
        EXPECT_EQ(operation->failureReason(), "The downloads folder " + folder + "/../Gone does not exist");
        EXPECT_FALSE(operation->resData());
    }
    {
        SCOPED_TRACE("read-only");
        const std::string locked = home.path() + "/Locked";
        fs::create_directories(locked);
        TestReadOnlyFolder readOnly(locked);
        // Makes sure the folder really refuses writes where the test runs; otherwise the download
        // would simply succeed.
        ASSERT_TRUE(readOnly.holds());
        auto operation = add("../Locked/file.txt", "/file");
        ASSERT_TRUE(waitForState(operation, State::Failed));
        EXPECT_EQ(operation->failureReason(), "The downloads folder " + folder + "/../Locked is read-only");
    }
    // Covers both blocks: the folder is checked before the server is contacted, so neither failure
    // cost a request.
    EXPECT_EQ(server.requestCount("/file"), 0u);
}

TEST_F(DownloadQueueTest, AfterARestartARunningDownloadGoesOnAndACancelledOneWaitsForTheUser)
{
    const std::string body = fileBody(2 << 20);
    // Both downloads use this one address and are held at the same offset, so they differ only in
    // how they were stopped.
    serveHeld("/file", body, 800000);
    std::string runningPath;
    std::string cancelledPath;
    {
        auto running = add("report.pdf", "/file");
        auto cancelled = add("kept.pdf", "/file");
        runningPath = running->path();
        cancelledPath = cancelled->path();
        ASSERT_TRUE(waitForBytes(running, 800000));
        ASSERT_TRUE(waitForBytes(cancelled, 800000));
        cancelled->cancelDownload();
        ASSERT_TRUE(waitForState(cancelled, State::Cancelled));
        // Ending the queue also leaves a running transfer Cancelled, but that is not the user's
        // cancel, and the next queue treats the two differently. The test's own pointer keeps the
        // operation readable after the queue is gone.
        queue.reset();
        EXPECT_EQ(running->done(), State::Cancelled);
    }
    ASSERT_TRUE(fs::exists(stateFile));

    // Cleared before the queue opens, since the restored download starts by itself and its request
    // must find the file released.
    holding = false;
    auto& restarted = openQueue();
    auto operations = restarted.operationsArray();
    ASSERT_EQ(operations.size(), 2u);
    // The restored list keeps the order in which the downloads were added, so index 0 is the one
    // that was running.
    auto running = operations[0];
    auto cancelled = operations[1];
    EXPECT_EQ(running->path(), runningPath);
    EXPECT_EQ(running->url(), server.url("/file"));
    // Their paths stay taken while they are in the list.
    EXPECT_EQ(restarted.pathSubstituteForFilePath(runningPath), folder + "/report (1).pdf");

    ASSERT_TRUE(waitForState(running, State::Finished));
    EXPECT_TRUE(readFile(runningPath) == body);
    EXPECT_EQ(requestsFor("/file").back().headers.at("range"), "bytes=800000-");
    // Allows time for a wrong start of the cancelled download before its state is checked.
    settle();
    EXPECT_EQ(cancelled->done(), State::Cancelled) << "what the user cancelled waits for the user";
    ASSERT_TRUE(cancelled->resData());
    EXPECT_EQ(cancelled->resData()->bytes, 800000u);

    cancelled->resume();
    ASSERT_TRUE(waitForState(cancelled, State::Finished));
    EXPECT_TRUE(readFile(cancelledPath) == body);
    settle();
    // The file lists downloads that may still need work, so it must be empty once both have
    // finished.
    auto kept = nlohmann::json::parse(readFile(stateFile));
    EXPECT_TRUE(kept["downloads"].empty()) << kept.dump();
}

TEST_F(DownloadQueueTest, TwoDownloadsOfOneNameGetNumberedPaths)
{
    const std::string first = fileBody(1000, 1);
    const std::string second = fileBody(1000, 2);
    server.handle("/1", [&](const TestHttpRequest&) { return fileResponse(first); });
    server.handle("/2", [&](const TestHttpRequest&) { return fileResponse(second); });
    auto one = add("report.pdf", "/1");
    auto two = add("report.pdf", "/2");
    // Checked straight after adding, before anything is on disk: the first operation in the list
    // already claims the name, so the second is numbered at once.
    EXPECT_EQ(one->path(), folder + "/report.pdf");
    EXPECT_EQ(two->path(), folder + "/report (1).pdf");
    EXPECT_EQ(two->fileName(), "report (1).pdf");
    EXPECT_TRUE(queue->filePathExistsInOperationsArray(folder + "/report (1).pdf"));
    ASSERT_TRUE(waitForState(one, State::Finished));
    ASSERT_TRUE(waitForState(two, State::Finished));
    EXPECT_EQ(readFile(folder + "/report.pdf"), first);
    EXPECT_EQ(readFile(folder + "/report (1).pdf"), second);
}

TEST_F(DownloadQueueTest, AFileThatAppearsAtTheTargetIsKeptAndTheDownloadTakesTheNextName)
{
    const std::string body = fileBody(1 << 20);
    serveHeld("/file", body, 1000);
    auto operation = cancelledAfterFirstBytes("report.pdf", "/file");
    ASSERT_EQ(operation->done(), State::Cancelled);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // download resumes. At this point the download has long held the path, but has only a partial
    // file there.
    std::ofstream(folder + "/report.pdf") << "the user's own";
    holding = false;
    operation->resume();
    ASSERT_TRUE(waitForState(operation, State::Finished));
    EXPECT_EQ(readFile(folder + "/report.pdf"), "the user's own");
    // The path of an operation can thus change when it finishes. Code that remembered the earlier
    // path would now point at the user's file.
    EXPECT_EQ(operation->path(), folder + "/report (1).pdf");
    EXPECT_EQ(operation->fileName(), "report (1).pdf");
    EXPECT_TRUE(readFile(folder + "/report (1).pdf") == body);
}

TEST_F(DownloadQueueTest, TheTransferCarriesThePagesCookiesAgentAndReferrer)
{
    server.handle("/private", [](const TestHttpRequest& request) {
        // Refuses any request without the exact cookie, so reaching Finished already proves that
        // the cookie was sent.
        if (!request.headers.count("cookie") || request.headers.at("cookie") != "session=s3cr3t")
            return TestHttpResponse { .status = 403 };
        return fileResponse("signed in");
    });
    std::vector<std::string> asked;
    // No state file is named, so openQueue fills in the fixture's.
    openQueue({ .cookiesForUrl = [&](const std::string& url, std::function<void(std::string)> answer) {
        asked.push_back(url);
        // The engine's cookie store answers later, on the main thread.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void(std::string)>*>(data))("session=s3cr3t");
                // Runs the source once. GLib then calls the destroy function, which frees the heap
                // copy of the callback that had to be made because a plain pointer is all the
                // source can carry.
                return G_SOURCE_REMOVE;
            },
            new std::function<void(std::string)>(std::move(answer)), [](gpointer data) { delete static_cast<std::function<void(std::string)>*>(data); });
    } });
    auto operation = KVDownloadOperation::make(
        { .path = folder + "/private.txt", .url = server.url("/private"), .userAgent = "Sitewrap-Test/1.0", .referrer = server.url("/page") });
    queue->addDownloadOperation(operation);
    ASSERT_TRUE(waitForState(operation, State::Finished));
    EXPECT_EQ(readFile(folder + "/private.txt"), "signed in");
    // One transfer asks for cookies once, and with the full address of the file.
    EXPECT_EQ(asked, std::vector<std::string> { server.url("/private") });
    const auto request = requestsFor("/private").back();
    EXPECT_EQ(request.headers.at("user-agent"), "Sitewrap-Test/1.0");
    EXPECT_EQ(request.headers.at("referer"), server.url("/page"));
}

TEST_F(DownloadQueueTest, ADamagedStateFileIsSetAsideAndTheQueueStartsEmpty)
{
    struct Case {
        const char* what;
        std::string contents;
        size_t restored;
        bool setAside;
    };
    const nlohmann::json good = { { "path", "/tmp/x/report.pdf" }, { "url", "http://127.0.0.1:1/r" }, { "partialPath", "/tmp/x/report.pdf.part" }, { "bytes", 5 } };
    nlohmann::json elsewhere = good;
    // An entry is accepted only with a partial file that belongs to its target. Clearing a
    // download deletes its partial file, so an entry that names notes.txt could otherwise cost the
    // user that file.
    elsewhere["partialPath"] = "/tmp/x/notes.txt";
    // Two outcomes are told apart. A file that is no JSON object is set aside whole and restores
    // nothing; in a readable one the bad entries are dropped and the rest kept, one of three and
    // one of two here. The binary case passes its length because the text starts with a zero byte,
    // which would otherwise end it.
    const Case cases[] = {
        { "not JSON", "{\"downloads\": [", 0, true },
        { "not an object", "[1, 2]", 0, true },
        { "binary", std::string("\0\xff\xfe", 3), 0, true },
        { "one broken entry among good ones", nlohmann::json { { "downloads", { good, { { "url", 3 } }, "text" } } }.dump(), 1, false },
        { "a partial file away from its target", nlohmann::json { { "downloads", { good, elsewhere } } }.dump(), 1, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Written before the queue opens, because the restored list is checked right after that.
        ASSERT_TRUE(KVAtomicFile::write(stateFile, testCase.contents));
        TestLogCapture log("Sitewrap-downloads");
        auto& reopened = openQueue();
        EXPECT_EQ(reopened.operationsArray().size(), testCase.restored);
        EXPECT_GE(log.size(), 1u);
        EXPECT_EQ(fs::exists(stateFile), !testCase.setAside);
        size_t asideFiles = 0;
        for (const auto& entry : fs::directory_iterator(home.configHome()))
            if (entry.path().filename().string().find("unreadable") != std::string::npos) {
                ++asideFiles;
                EXPECT_EQ(readFile(entry.path()), testCase.contents);
                // Removed so that the next case counts only its own set-aside file.
                fs::remove(entry.path());
            }
        EXPECT_EQ(asideFiles, testCase.setAside ? 1u : 0u);
        // Closes the queue before the next case writes its contents to the same state file.
        queue.reset();
    }
}

TEST_F(DownloadQueueTest, ADownloadThatCannotBeginIsRetriedThenGivenUpWithTheReason)
{
    std::string url;
    {
        // Lives only long enough to give an address. Once the block ends nothing answers at that
        // port, so the connection cannot be made.
        TestHttpServer gone;
        url = gone.url("/file");
    }
    openQueue();
    auto operation = KVDownloadOperation::make({ .path = folder + "/file.bin", .url = url });
    queue->addDownloadOperation(operation);
    // The first retry comes from the queue's own poll, with nothing else happening.
    ASSERT_TRUE(testWaitUntilIterating([&] { return operation->staleRetries() == 1; }, patience));
    EXPECT_EQ(operation->done(), State::Waiting);
    // The poll would retry every few seconds; the test asks for the remaining passes itself.
    const bool ended = testWaitUntilIterating(
        [&] {
            // Asks for a pass only when the download is due for a retry and none is under way;
            // otherwise each turn of the wait would ask for another.
            if (operation->isStale() && !operation->isStaleTrying())
                queue->refresh();
            return operation->opsDone();
        },
        patience);
    ASSERT_TRUE(ended);
    EXPECT_EQ(operation->done(), State::Failed);
    // The download gives up exactly at the limit, neither one try sooner nor one later.
    EXPECT_EQ(operation->staleRetries(), KVDownloadSchedule::mostStaleRetries);
    // Compares the beginning only, as the rest is the cause of the failed connection and may be
    // worded differently from system to system.
    EXPECT_EQ(operation->failureReason().rfind("The download could not begin: ", 0), 0u) << operation->failureReason();
    EXPECT_FALSE(fs::exists(folder + "/file.bin.part"));
}

TEST_F(DownloadQueueTest, AnEngineDownloadIsToldItsPathAndMirrorsTheEnginesEnd)
{
    // The operation takes ownership of the engine object, so the fake writes its results through
    // pointers to the test's own variables, which can be read whatever happens to the object.
    struct FakeEngineDownload : KVDownloadOperation::EngineDownload {
        std::string* destination;
        bool* cancelled;
        void setDestination(const std::string& path) override { *destination = path; }
        void cancel() override { *cancelled = true; }
        uint64_t receivedBytes() const override { return 40; }
        int64_t expectedBytes() const override { return 100; }
    };
    std::string destination;
    bool cancelled = false;
    auto engine = std::make_unique<FakeEngineDownload>();
    engine->destination = &destination;
    engine->cancelled = &cancelled;
    // Takes the wanted name on disk, so the engine has to be told a numbered path instead of the
    // one requested.
    std::ofstream(folder + "/blob.bin") << "taken";
    openQueue();
    auto operation = KVDownloadOperation::makeEngineDownload({ .path = folder + "/blob.bin", .url = "blob:x" }, std::move(engine));
    std::vector<std::string> completes;
    auto complete = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::downloadComplete, [&](const KVDownloadEvent& event) {
        completes.push_back(event.operation ? event.operation->fileName() : "");
    });
    queue->addDownloadOperation(operation);
    ASSERT_TRUE(waitForState(operation, State::Downloading));
    EXPECT_EQ(operation->downloadType(), 1);
    EXPECT_EQ(destination, folder + "/blob (1).bin");
    // 40 of 100 bytes, both taken from the engine, as the queue transfers nothing itself here.
    EXPECT_EQ(operation->getProgress(), 40.0);
    // The end comes from outside: whoever watches the engine's download reports it, and the
    // operation takes over that state.
    operation->engineDownloadEnded(State::Finished);
    ASSERT_TRUE(waitForState(operation, State::Finished));
    while (g_main_context_iteration(nullptr, FALSE)) { }
    // Observers already see the final, numbered name when the broadcast arrives.
    EXPECT_EQ(completes, std::vector<std::string> { "blob (1).bin" });
    // An ordinary end must not reach the engine as a cancel.
    EXPECT_FALSE(cancelled);
}

TEST_F(DownloadQueueTest, ADownloadCancelledBeforeItsTurnWaitsForTheUserThenTakesItsTurn)
{
    const std::string whole = fileBody(5000, 3);
    serveStalled("/e");
    server.handle("/d", [&](const TestHttpRequest&) { return fileResponse(whole); });
    const auto running = takeEveryPlace();
    const auto& a = running[0];
    const auto& b = running[1];
    auto fourth = add("d.bin", "/d");
    for (const auto& one : running)
        ASSERT_TRUE(waitForState(one, State::Downloading));
    fourth->cancelDownload();
    // There was no transfer to stop, so the state stays Waiting and only the cancel flag tells
    // this download from one in the queue. Waiting for Cancelled would never succeed here.
    EXPECT_EQ(fourth->done(), State::Waiting);
    EXPECT_TRUE(fourth->isCanceled());

    // A place comes free, but the cancelled one is not set going behind the user's back.
    b->cancelDownload();
    ASSERT_TRUE(waitForState(b, State::Cancelled));
    settle();
    EXPECT_EQ(server.requestCount("/d"), 0u);
    EXPECT_EQ(fourth->done(), State::Waiting);

    // Resumed, it queues again rather than running past the limit.
    auto fifth = add("e.bin", "/e");
    // Takes the place that b left, although the cancelled fourth download came first: one that
    // waits for the user does not block those behind it.
    ASSERT_TRUE(waitForState(fifth, State::Downloading));
    fourth->resume();
    // Resuming only puts it back in line. With a, c and the fifth running, all three places are
    // taken again.
    EXPECT_TRUE(fourth->wait());
    settle();
    EXPECT_EQ(server.requestCount("/d"), 0u) << "a fourth transfer ran";
    // Frees a place at last, and the fourth starts with no further call from the test.
    a->cancelDownload();
    ASSERT_TRUE(waitForState(fourth, State::Finished));
    EXPECT_EQ(readFile(folder + "/d.bin"), whole);
}

TEST_F(DownloadQueueTest, ClearDropsEveryDownloadThatIsNotRunningAndForgetsItsPartialFile)
{
    const std::string stalled = fileBody(100000);
    for (const char* path : { "/run", "/cancel" })
        server.handle(path, [&](const TestHttpRequest&) {
            TestHttpResponse response = fileResponse(stalled);
            response.stallAfter = 1000;
            return response;
        });
    server.handle("/done", [](const TestHttpRequest&) { return fileResponse("finished"); });
    server.handle("/fail", [](const TestHttpRequest&) { return TestHttpResponse { .status = 500 }; });
    auto running = add("run.bin", "/run");
    auto cancelled = add("cancel.bin", "/cancel");
    auto finished = add("done.bin", "/done");
    // The first three downloads take all the places, so this one must end before the failing one
    // can start.
    ASSERT_TRUE(waitForState(finished, State::Finished));
    auto failed = add("fail.bin", "/fail");
    ASSERT_TRUE(waitForState(failed, State::Failed));
    ASSERT_TRUE(waitForBytes(cancelled, 1000));
    ASSERT_TRUE(waitForState(running, State::Downloading));
    cancelled->cancelDownload();
    ASSERT_TRUE(waitForState(cancelled, State::Cancelled));
    // Copied now, because the operation's resume data cannot be relied on after the clear.
    const std::string partial = cancelled->resData()->partialPath;
    ASSERT_TRUE(fs::exists(partial));
    settle();
    EXPECT_TRUE(queue->downloadWorking());

    // Returns whether anything was dropped, which is why the second call below, with only the
    // running download left, returns false.
    EXPECT_TRUE(queue->clearEnded());
    EXPECT_EQ(queue->operationsArray(), std::vector<std::shared_ptr<KVDownloadOperation>> { running });
    EXPECT_FALSE(fs::exists(partial));
    // Clearing removes the entry from the list, not the finished file; only partial files are
    // deleted.
    EXPECT_EQ(readFile(folder + "/done.bin"), "finished");
    // The cleared paths are free again.
    EXPECT_EQ(queue->pathSubstituteForFilePath(folder + "/cancel.bin"), folder + "/cancel.bin");
    EXPECT_FALSE(queue->clearEnded());
    auto kept = nlohmann::json::parse(readFile(stateFile));
    // Read straight after the clear without settling, so the shortened list must already be on
    // disk when clearEnded returns.
    ASSERT_EQ(kept["downloads"].size(), 1u) << kept.dump();
    EXPECT_EQ(kept["downloads"][0]["path"], running->path());
}

TEST_F(DownloadQueueTest, AnAddressTheHttpLibraryCannotUseFailsWithoutARequest)
{
    openQueue();
    auto operation = KVDownloadOperation::make({ .path = folder + "/file.bin", .url = "not an address" });
    queue->addDownloadOperation(operation);
    // A malformed address cannot get better with time, so it fails for good with its own reason,
    // where a refused connection is first retried.
    ASSERT_TRUE(waitForState(operation, State::Failed));
    EXPECT_EQ(operation->failureReason(), "The address of the download is not valid");
    EXPECT_FALSE(fs::exists(folder + "/file.bin.part"));
}

TEST_F(DownloadQueueTest, ARedirectToAnotherOriginDoesNotCarryThePagesCookies)
{
    // A second loopback address makes this a different host without any name lookup.
    TestHttpServer otherHost({}, 0, "127.0.0.2");
    otherHost.handle("/file", [](const TestHttpRequest&) { return fileResponse("elsewhere"); });
    server.handle("/file", [](const TestHttpRequest&) { return fileResponse("here"); });
    struct Case {
        const char* what;
        std::string location;
        const TestHttpServer* target;
        bool cookieSent;
        std::string contents;
    };
    const Case cases[] = {
        { "the same origin", server.url("/file"), &server, true, "here" },
        { "another host", otherHost.url("/file"), &otherHost, false, "elsewhere" },
    };
    // Answers within the call itself, while the earlier cookie test answers on a later turn of the
    // main loop; the queue has to cope with both.
    openQueue({ .cookiesForUrl = [](const std::string&, std::function<void(std::string)> answer) { answer("session=s3cr3t"); } });
    int number = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::string path = "/moved" + std::to_string(++number);
        server.handle(path, [&](const TestHttpRequest&) {
            TestHttpResponse response { .status = 302 };
            response.headers["Location"] = testCase.location;
            return response;
        });
        auto operation = add("moved" + std::to_string(number) + ".txt", path);
        ASSERT_TRUE(waitForState(operation, State::Finished));
        EXPECT_EQ(readFile(operation->path()), testCase.contents);
        // The first request goes to the page's own server and carries the cookie in both cases;
        // the difference shows only in the request that follows the redirect.
        EXPECT_EQ(requestsFor(path).back().headers.count("cookie"), 1u);
        std::optional<TestHttpRequest> fetched;
        // A later match replaces an earlier one, so the latest request for the file is the one
        // examined.
        for (const auto& request : testCase.target->requests())
            if (request.path == "/file")
                fetched = request;
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->headers.count("cookie"), testCase.cookieSent ? 1u : 0u);
    }
}

TEST_F(DownloadQueueTest, AFinishedFileThatCannotBeMovedIntoPlaceShowsTheErrorInItsName)
{
    const std::string body = fileBody(200000);
    serveHeld("/file", body, 1000);
    // The partial file has to exist before the folder is locked, since no new file can be created
    // there afterwards.
    auto operation = cancelledAfterFirstBytes("report.pdf", "/file");
    ASSERT_EQ(operation->done(), State::Cancelled);
    // The partial file can still be written, but nothing can be renamed in the folder any more.
    TestReadOnlyFolder readOnly(folder);
    // Writing to an existing file needs no right to change its folder, but renaming it does. That
    // lets the transfer run to its end and fail at the last step.
    ASSERT_TRUE(readOnly.holds());
    holding = false;
    operation->resume();
    ASSERT_TRUE(waitForState(operation, State::Failed));
    const std::string reason = operation->failureReason();
    EXPECT_FALSE(reason.empty());
    // After this failure fileName() holds the name, a control character as separator and the
    // error, so it is a text to show and no longer the last component of a path.
    EXPECT_EQ(operation->fileName(), "report.pdf \x1f— (Error: " + reason + ")");
    EXPECT_FALSE(fs::exists(folder + "/report.pdf"));
    // What arrived is not thrown away.
    EXPECT_TRUE(readFile(folder + "/report.pdf.part") == body);
}
