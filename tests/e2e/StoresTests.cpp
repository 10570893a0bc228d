#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/stores/KVAtomicFile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

using namespace std::chrono_literals;

namespace {

nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

// Behaviour settings of the current version, with the given values.
nlohmann::json behaviour(nlohmann::json values)
{
    values["version"] = 1.1;
    values["dontSendToPreviousPageOnDelete"] = false;
    return values;
}

void writeJson(const std::string& path, const nlohmann::json& contents)
{
    std::ofstream(path, std::ios::trunc) << contents.dump();
}

// A page titled `title` that goes on to `next` a moment after it has loaded (none: it stays).
std::string pageGoingOn(const std::string& title, const std::string& next, int afterMilliseconds)
{
    std::string body = "<html><head><title>" + title + "</title></head><body>" + title;
    if (!next.empty())
        body += "<script>addEventListener('load', () => setTimeout(() => { location.href = '" + next + "'; }, "
            + std::to_string(afterMilliseconds) + "));</script>";
    return body + "</body></html>";
}

std::set<std::string> titlesIn(const nlohmann::json& history)
{
    std::set<std::string> titles;
    if (history.is_object())
        for (const auto& [title, entry] : history.items())
            titles.insert(title);
    return titles;
}

std::vector<std::string> urlsOfWindow(const nlohmann::json& restore, const std::string& key)
{
    std::vector<std::string> urls;
    if (restore.is_object() && restore.contains(key) && restore[key].is_object() && restore[key].contains("url") && restore[key]["url"].is_array())
        for (const auto& url : restore[key]["url"])
            if (url.is_string())
                urls.push_back(url.get<std::string>());
    return urls;
}

// Every store file of the settings folder, and whether each parses as one JSON object.
std::map<std::string, bool> storeFilesReadable(const std::string& folder)
{
    std::map<std::string, bool> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 5 && name.ends_with(".json"))
            files[name] = readJson(entry.path().string()).is_object();
    }
    return files;
}

// Files a store writer leaves beside its file until its rename: `.<name>.XXXXXX`.
std::vector<std::string> asideFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.find(".json.") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

} // namespace

TEST(Stores, AStartNormalisesAndStampsTheBehaviourFileKeepingUnknownKeys)
{
    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestHttpServer server;
    TestSiteApplication application(home, "Behaviour Demo", server.url("/home"));
    std::string behaviorPath = application.settingsFolder() + "behavior.json";
    // An older file: no version stamp yet, a pop-over too narrow to use.
    std::ofstream(behaviorPath) << R"({"POPOVER_W_KEY":30,"dontSendToPreviousPageOnDelete":true,"keyOfALaterVersion":{"x":[1,2]}})";

    auto process = application.launch(bus);
    ASSERT_TRUE(server.waitForRequest("/home", 60s)) << process->output();
    process->signal(SIGTERM);
    ASSERT_EQ(process->waitForExit(30s), 0) << process->output();

    auto behavior = readJson(behaviorPath);
    EXPECT_EQ(behavior["POPOVER_W_KEY"], 400);
    EXPECT_EQ(behavior["keyOfALaterVersion"], nlohmann::json::parse(R"({"x":[1,2]})"));
    EXPECT_EQ(behavior["version"], 1.1);
}

TEST(Stores, EveryLaunchFromABundleIsRecordedInTheUpdateRegistryOnce)
{
    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestHttpServer server;
    TestSiteApplication application(home, "Registry Demo", server.url("/home"));

    for (size_t launch = 1; launch <= 2; ++launch) {
        auto process = application.launch(bus);
        ASSERT_TRUE(testWaitUntil([&] { return server.requestCount("/home") >= launch; }, 60s)) << process->output();
        process->signal(SIGTERM);
        ASSERT_EQ(process->waitForExit(30s), 0) << process->output();
    }

    auto registry = readJson(home.path() + "/.Drevik/.update");
    ASSERT_TRUE(registry.is_object());
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_TRUE(registry[application.bundlePath()].is_string());
}

TEST(Stores, HistoryAndTheOpenWindowsReachTheDiskWithinSecondsWithoutAQuit)
{
    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestHttpServer server;
    const std::pair<const char*, const char*> pages[] = { { "/home", "/a" }, { "/a", "/b" }, { "/b", "" }, { "/c", "" } };
    for (const auto& [path, next] : pages)
        server.handle(path, [path, next](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = pageGoingOn(std::string("Page ") + path, next, 0);
            return response;
        });
    TestSiteApplication application(home, "Autosave Demo", server.url("/home"));
    std::string folder = application.settingsFolder();
    // A URL handed to the running application opens in a window of its own.
    writeJson(folder + "behavior.json", behaviour({ { "restoreWindowsAndTabs", true }, { "openLinksKey", 0 } }));

    auto process = application.launch(bus);
    ASSERT_TRUE(server.waitForRequest("/b", 60s)) << process->output();
    auto opener = application.launch(bus, { server.url("/c") });
    ASSERT_EQ(opener->waitForExit(30s), 0) << opener->output();
    ASSERT_TRUE(server.waitForRequest("/c", 60s)) << process->output();

    // Saved no later than five seconds after a change; twenty leave room for a busy machine.
    const std::set<std::string> visited = { "Page /home", "Page /a", "Page /b", "Page /c" };
    bool historyWritten = testWaitUntil([&] { return titlesIn(readJson(folder + "history.json")) == visited; }, 20s);
    bool windowsWritten = testWaitUntil([&] {
        auto restore = readJson(folder + "restore.json");
        return urlsOfWindow(restore, "window0") == std::vector<std::string> { server.url("/b") }
            && urlsOfWindow(restore, "window1") == std::vector<std::string> { server.url("/c") };
    }, 20s);
    EXPECT_TRUE(historyWritten) << readJson(folder + "history.json").dump(2);
    EXPECT_TRUE(windowsWritten) << readJson(folder + "restore.json").dump(2);
    EXPECT_TRUE(process->running()) << "the files were to be written without a quit";
    EXPECT_EQ(readJson(folder + "restore.json")["version"], 1.1);

    process->signal(SIGTERM);
    ASSERT_EQ(process->waitForExit(30s), 0) << process->output();
    EXPECT_EQ(titlesIn(readJson(folder + "history.json")), visited);
}

// The application is killed at random moments while its page goes on to the next round every
// quarter second. After every kill each store file is still one readable JSON object, nothing
// the history held before is lost, and every page visited 10 s or more before the kill is in it.
TEST(Stores, KilledAtRandomMomentsWhileBrowsingTheStoresStayReadableAndLoseOnlyTheLastSeconds)
{
    TestTemporaryHome home;
    TestSessionBus bus(home.environment());
    TestHttpServer server;
    using Clock = std::chrono::steady_clock;
    constexpr int rounds = 100;
    constexpr int roundPages = 400;

    std::mutex visitsLock;
    std::vector<std::pair<int, Clock::time_point>> visits;
    int highestRound = -1;
    auto record = [&](int round) {
        std::lock_guard guard(visitsLock);
        visits.emplace_back(round, Clock::now());
        highestRound = std::max(highestRound, round);
    };
    auto roundPath = [](int round) { return "/round/" + std::to_string(round); };
    for (int round = 0; round < roundPages; ++round)
        server.handle(roundPath(round), [&, round](const TestHttpRequest&) {
            record(round);
            TestHttpResponse response;
            response.body = pageGoingOn("Round " + std::to_string(round), round + 1 < roundPages ? roundPath(round + 1) : "", 250);
            return response;
        });
    // A start without restored windows picks up after the last round served.
    server.handle("/home", [&](const TestHttpRequest&) {
        std::lock_guard guard(visitsLock);
        TestHttpResponse response;
        response.body = pageGoingOn("Home", roundPath(std::min(highestRound + 1, roundPages - 1)), 0);
        return response;
    });
    TestSiteApplication application(home, "Kill Demo", server.url("/home"));
    std::string folder = application.settingsFolder();
    writeJson(folder + "behavior.json", behaviour({ { "restoreWindowsAndTabs", true } }));

    unsigned seed = std::random_device {}();
    if (const char* given = std::getenv("SITEWRAP_KILL_SEED"))
        seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    std::printf("kill test seed %u (SITEWRAP_KILL_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    // Long runs reach the 10-second check; short ones land anywhere in start-up and the first writes.
    std::uniform_int_distribution<int> longRun(10500, 13500), shortRun(0, 4000);

    int kills = 0;
    int checkedVisits = 0;
    for (int life = 0;; ++life) {
        auto before = titlesIn(readJson(folder + "history.json"));
        size_t firstVisit = 0;
        {
            std::lock_guard guard(visitsLock);
            firstVisit = visits.size();
        }
        auto process = application.launch(bus);
        bool longLife = life % 2 == 0;
        auto lifetime = std::chrono::milliseconds(longLife ? longRun(random) : shortRun(random));
        if (longLife) {
            ASSERT_TRUE(testWaitUntil([&] {
                std::lock_guard guard(visitsLock);
                return visits.size() > firstVisit;
            }, 60s)) << process->output();
        }
        // Nothing is awaited here but the moment: the process must not end by itself meanwhile.
        ASSERT_FALSE(testWaitUntil([&] { return !process->running(); }, lifetime)) << process->output();
        auto killedAt = Clock::now();
        process->signal(SIGKILL);
        ASSERT_EQ(process->waitForExit(30s), 128 + SIGKILL);
        ++kills;

        SCOPED_TRACE("life " + std::to_string(life) + ", killed after " + std::to_string(lifetime.count()) + " ms");
        for (const auto& [name, readable] : storeFilesReadable(folder))
            EXPECT_TRUE(readable) << name;
        auto history = titlesIn(readJson(folder + "history.json"));
        for (const auto& title : before)
            EXPECT_TRUE(history.count(title)) << title << " was in the history before this run";
        std::lock_guard guard(visitsLock);
        std::optional<int> lastOldRound;
        for (size_t index = firstVisit; index < visits.size(); ++index) {
            const auto& [round, at] = visits[index];
            if (killedAt - at < 10s)
                continue;
            ++checkedVisits;
            lastOldRound = std::max(lastOldRound.value_or(round), round);
            EXPECT_TRUE(history.count("Round " + std::to_string(round))) << "round " << round << " visited "
                << std::chrono::duration_cast<std::chrono::milliseconds>(killedAt - at).count() << " ms before the kill";
        }
        if (lastOldRound) {
            // The window's tab was written on since: it shows that round or a later one.
            auto urls = urlsOfWindow(readJson(folder + "restore.json"), "window0");
            ASSERT_EQ(urls.size(), 1u) << readJson(folder + "restore.json").dump();
            int restored = std::atoi(urls[0].substr(urls[0].rfind('/') + 1).c_str());
            EXPECT_GE(restored, *lastOldRound) << urls[0];
        }
        if (highestRound + 1 >= rounds && kills >= 4)
            break;
    }
    RecordProperty("kills", kills);
    RecordProperty("checkedVisits", checkedVisits);
    // Without visits old enough when a kill came the test would prove nothing.
    EXPECT_GT(checkedVisits, 0);

    // A run after the kills starts from what they left, goes on browsing, and quits cleanly with
    // no unfinished write left beside a store file.
    int roundBefore = 0;
    {
        std::lock_guard guard(visitsLock);
        roundBefore = highestRound;
    }
    auto process = application.launch(bus);
    ASSERT_TRUE(server.waitForRequest(roundPath(std::min(roundBefore + 2, roundPages - 1)), 60s)) << process->output();
    process->signal(SIGTERM);
    ASSERT_EQ(process->waitForExit(30s), 0) << process->output();
    for (const auto& [name, readable] : storeFilesReadable(folder))
        EXPECT_TRUE(readable) << name;
    EXPECT_EQ(asideFiles(folder), std::vector<std::string> {});
}
