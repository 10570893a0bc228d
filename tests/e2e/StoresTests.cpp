#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "stores/KVAtomicFile.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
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
