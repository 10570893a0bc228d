/*
 * Runs a site application against a test HTTP server and judges its downloads by the files on disk
 * and the requests the server recorded. DownloadSite prepares the home folder, the session bus,
 * the server and the settings. A test then registers its file handler and launches, and the home
 * page sends the browser on to the file. The test polls the disk until the file has the expected
 * content or size, and quits the application before it looks at what is left. The handler has to
 * be in place before the launch, because the redirect happens on the first showing.
 */
#include "TestHttpServer.h"
#include "TestProcess.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Bytes no two offsets of which look alike, so a resume that lands at the wrong place shows.
std::string fileBody(size_t size)
{
    std::string body(size, '\0');
    // The fixed seed gives the same bytes on every run, so a mismatch can be reproduced.
    std::mt19937_64 random(17);
    // Whole 8-byte words are filled; if size is not a multiple of 8, the last size % 8 bytes stay
    // zero.
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint64_t word = random();
        std::memcpy(body.data() + at, &word, 8);
    }
    return body;
}

std::string readFile(const std::string& path)
{
    // A missing file reads as an empty string, so a wait for a non-empty body simply keeps polling
    // until the file appears.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uintmax_t sizeOf(const std::string& path)
{
    // The error_code overload keeps a poll from throwing while the file does not exist yet. The
    // price is that a missing file and an empty one both give 0.
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

TestHttpResponse attachment(const std::string& body, const std::string& disposition)
{
    TestHttpResponse response;
    response.contentType = "application/octet-stream";
    response.headers["Content-Disposition"] = disposition;
    // The quotes belong to the ETag's value. The resume test expects the same quoted text back in
    // If-Range.
    response.headers["ETag"] = "\"v1\"";
    response.body = body;
    return response;
}

// A site application whose downloads folder is set to a folder of the test's own, and whose home
// page sends the browser on to a file the first time it is shown (a later start shows it plainly,
// so a restored window does not fetch the file again).
struct DownloadSite {
    // Declaration order matters here: the bus takes its environment from home, and folder is built
    // from home's path.
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestHttpServer server;
    std::string folder = home.path() + "/Chosen Downloads";
    std::atomic<int> homeShown = 0;
    std::unique_ptr<TestSiteApplication> application;

    explicit DownloadSite(const std::string& filePath, std::map<std::string, std::string> homeHeaders = {})
    {
        fs::create_directories(folder);
        // The handler captures this, so the site must stay at its address while the server can
        // call it.
        server.handle("/home", [this, filePath, homeHeaders](const TestHttpRequest&) {
            TestHttpResponse response;
            response.headers = homeHeaders;
            // The post-increment yields 0 for the first request alone, so the refresh tag goes out
            // once in the life of this object, across restarts of the application too.
            const std::string onward = homeShown++ == 0 ? "<meta http-equiv='refresh' content='0; url=" + filePath + "'>" : "";
            response.body = "<html><head><title>Home</title>" + onward + "</head><body>home</body></html>";
            return response;
        });
        application = std::make_unique<TestSiteApplication>(home, "Download Demo", server.url("/home"));
        const std::string settingsPath = application->settingsFolder() + "settings.json";
        // A missing settings file parses as JSON null, which the assignment below turns into an
        // object. Existing settings are kept and just the downloads folder changes.
        auto settings = nlohmann::json::parse(KVAtomicFile::read(settingsPath).value_or("null"), nullptr, false);
        settings["downloads"] = folder;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any launch reads the file.
        std::ofstream(settingsPath, std::ios::trunc) << settings.dump();
    }

    std::unique_ptr<TestProcess> launch() const { return application->launch(bus); }

    static void quit(TestProcess& process)
    {
        process.signal(SIGTERM);
        // A failed ASSERT returns from quit alone; the calling test goes on to its next line.
        ASSERT_EQ(process.waitForExit(30s), 0) << process.output();
    }

    // The engine asks for the file first and lets go of it once it sees an attachment; what
    // follows is the application's own download, which carries no Sec-Fetch headers.
    static bool byTheQueue(const TestHttpRequest& request) { return !request.headers.count("sec-fetch-dest"); }

    // Keeps the server's order, so front() is the first request the application's own download
    // made and back() the latest.
    std::vector<TestHttpRequest> queueRequestsFor(const std::string& path) const
    {
        std::vector<TestHttpRequest> found;
        for (const auto& request : server.requests())
            if (request.path == path && byTheQueue(request))
                found.push_back(request);
        return found;
    }
};

} // namespace

TEST(Downloads, AnAttachmentLandsInTheChosenFolderUnderItsHeaderNameAndNowhereElse)
{
    struct Case {
        const char* what;
        std::string disposition;
        std::string name;
    };
    const Case cases[] = {
        { "a quoted name with a blank", "attachment; filename=\"report 2026.pdf\"", "report 2026.pdf" },
        { "a name that climbs out of the folder", "attachment; filename=\"../../evil.sh\"", "evil.sh" },
        { "an encoded name that climbs out", "attachment; filename*=UTF-8''..%2F..%2Fevil2.sh", "evil2.sh" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Declared before the site because the handler holds a reference to it.
        const std::string body = "#!/bin/sh\necho " + testCase.name + "\n";
        DownloadSite site("/file");
        site.server.handle("/file", [&](const TestHttpRequest&) { return attachment(body, testCase.disposition); });
        auto process = site.launch();
        const std::string target = site.folder + "/" + testCase.name;
        // Comparing the content rather than the existence keeps a half-written file from ending
        // the wait.
        ASSERT_TRUE(testWaitUntil([&] { return readFile(target) == body; }, 60s)) << process->output();
        DownloadSite::quit(*process);

        // Nothing else was written beside it, above it, or in the user's own Downloads.
        std::vector<std::string> inFolder;
        for (const auto& entry : fs::directory_iterator(site.folder))
            inFolder.push_back(entry.path().filename().string());
        // The exact comparison also fails on a leftover partial file beside the finished one.
        EXPECT_EQ(inFolder, std::vector<std::string> { testCase.name });
        EXPECT_FALSE(fs::exists(site.home.path() + "/" + testCase.name));
        EXPECT_FALSE(fs::exists(site.home.path() + "/Downloads/" + testCase.name));
        // The folder is <home>/Chosen Downloads, so two parents up is the directory that holds the
        // home, which is where "../../" would lead.
        EXPECT_FALSE(fs::exists(fs::path(site.folder).parent_path().parent_path() / testCase.name));
    }
}

TEST(Downloads, ALargeDownloadCutByTheServerGoesOnWithARangeAndEndsIdentical)
{
    const std::string body = fileBody(200u << 20);
    // The body is 200 * 1048576 = 209715200 bytes, so the cut comes after 83886080.
    const size_t cutAt = body.size() * 2 / 5;
    DownloadSite site("/big");
    std::atomic<int> answers = 0;
    site.server.handle("/big", [&](const TestHttpRequest& request) {
        TestHttpResponse response = attachment(body, "attachment; filename=big.bin");
        // The counter moves just for the application's own requests, since && stops at the
        // engine's. Otherwise the engine's first look at the file would use up the one cut answer.
        if (DownloadSite::byTheQueue(request) && answers++ == 0)
            response.dropAfter = cutAt;
        return response;
    });
    auto process = site.launch();
    const std::string target = site.folder + "/big.bin";
    ASSERT_TRUE(testWaitUntil([&] { return sizeOf(target) == body.size(); }, 120s)) << process->output();
    DownloadSite::quit(*process);

    // EXPECT_TRUE on the comparison keeps a failure from printing two 200 MiB strings.
    EXPECT_TRUE(readFile(target) == body) << "the file is not the server's";
    const auto requests = site.queueRequestsFor("/big");
    ASSERT_EQ(requests.size(), 2u);
    // A range starts at the first missing byte. With 83886080 bytes received, offsets 0 to
    // 83886079 are there and the header reads "bytes=83886080-".
    EXPECT_EQ(requests.back().headers.at("range"), "bytes=" + std::to_string(cutAt) + "-");
    EXPECT_EQ(requests.back().headers.at("if-range"), "\"v1\"");
    EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST(Downloads, ADownloadUnderWayWhenTheApplicationQuitsGoesOnAtTheNextStart)
{
    const std::string body = fileBody(200u << 20);
    const size_t stallAt = body.size() * 2 / 5;
    DownloadSite site("/big");
    std::atomic<bool> stall = true;
    site.server.handle("/big", [&](const TestHttpRequest&) {
        TestHttpResponse response = attachment(body, "attachment; filename=big.bin");
        // While the flag is set every answer stalls, the engine's as well as the download's, so
        // the file cannot finish before the quit.
        if (stall)
            response.stallAfter = stallAt;
        return response;
    });
    const std::string target = site.folder + "/big.bin";
    {
        auto process = site.launch();
        // Waiting for the exact stall size makes the resume offset below predictable.
        ASSERT_TRUE(testWaitUntil([&] { return sizeOf(target + ".part") == stallAt; }, 120s)) << process->output();
        DownloadSite::quit(*process);
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(sizeOf(target + ".part"), stallAt);

    // Must be cleared before the second launch, or the resumed transfer would stall too.
    stall = false;
    auto process = site.launch();
    ASSERT_TRUE(testWaitUntil([&] { return sizeOf(target) == body.size(); }, 120s)) << process->output();
    DownloadSite::quit(*process);

    EXPECT_TRUE(readFile(target) == body) << "the file is not the server's";
    const auto requests = site.queueRequestsFor("/big");
    // The home page no longer redirects on the second start, so the second request can come from
    // the resumed download but not from the page.
    ASSERT_EQ(requests.size(), 2u) << "the home page sent the browser to the file once";
    EXPECT_EQ(requests.front().headers.count("range"), 0u);
    EXPECT_EQ(requests.back().headers.at("range"), "bytes=" + std::to_string(stallAt) + "-");
    EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST(Downloads, AFileBehindTheSitesSignInDownloadsWithThePagesSession)
{
    const std::string body = "only for the signed-in user";
    DownloadSite site("/private", { { "Set-Cookie", "session=s3cret; Path=/; HttpOnly" } });
    site.server.handle("/private", [&](const TestHttpRequest& request) {
        const auto cookie = request.headers.find("cookie");
        // Without the cookie from the home page the answer is a 403 with another body, so the wait
        // below would time out instead of accepting the error text as the file.
        if (cookie == request.headers.end() || cookie->second.find("session=s3cret") == std::string::npos)
            return TestHttpResponse { .status = 403, .contentType = "text/plain", .body = "sign in first" };
        return attachment(body, "attachment; filename=statement.txt");
    });
    auto process = site.launch();
    const std::string target = site.folder + "/statement.txt";
    ASSERT_TRUE(testWaitUntil([&] { return readFile(target) == body; }, 60s)) << process->output();
    DownloadSite::quit(*process);
}
