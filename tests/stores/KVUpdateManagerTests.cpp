/*
 * Checks the registry that KVUpdateManager keeps on disk as one JSON object from bundle path to
 * version. Each test builds a temporary home first, takes the default path from it, registers
 * bundles through managers created on that path, then reads the file back directly, so it judges
 * what was stored and not what a manager remembers.
 */
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVUpdateManager.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

nlohmann::json readJson(const std::string& path)
{
    // Gives JSON null when the read yields no value and a discarded value when the text does not
    // parse, so a bad file fails the comparison instead of throwing.
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

} // namespace

TEST(KVUpdateManager, RegistersABundleOnceAndKeepsTheFirstVersion)
{
    TestTemporaryHome home;
    std::string path = KVUpdateManager::defaultPath();
    EXPECT_EQ(path, home.path() + "/.Drevik/.update");

    KVManager::create<KVUpdateManager>(path, "1.0.0")->addUpdatePath("/apps/Mail.app");
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"/apps/Mail.app":"1.0.0"})"));

    KVManager::create<KVUpdateManager>(path, "2.0.0")->addUpdatePath("/apps/Mail.app");
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"/apps/Mail.app":"1.0.0"})"));
}

TEST(KVUpdateManager, AnUnreadableRegistryIsReplacedByTheRegisteringApplication)
{
    TestTemporaryHome home;
    std::string path = KVUpdateManager::defaultPath();
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the manager is created.
    std::ofstream(path) << "{ not json";
    KVManager::create<KVUpdateManager>(path, "1.0.0")->addUpdatePath("/apps/Chat.app");
    EXPECT_EQ(readJson(path), nlohmann::json::parse(R"({"/apps/Chat.app":"1.0.0"})"));
}

TEST(KVUpdateManager, ApplicationsRegisteringAtOnceLoseNoEntry)
{
    TestTemporaryHome home;
    std::string path = KVUpdateManager::defaultPath();
    constexpr int applications = 24;

    // Every application loads the registry before any of them registers, as they would when
    // started together.
    int startPipe[2];
    ASSERT_EQ(::pipe(startPipe), 0);
    std::vector<pid_t> children;
    for (int index = 0; index < applications; ++index) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(startPipe[1]);
            auto registry = KVManager::create<KVUpdateManager>(path, "1.0." + std::to_string(index));
            char go;
            // Blocks until the parent closes the last write end; no byte is ever sent, and end of
            // file releases all the children together. This is why each child closes its own copy
            // of that end first.
            [[maybe_unused]] auto ignored = ::read(startPipe[0], &go, 1);
            registry->addUpdatePath("/apps/App" + std::to_string(index) + ".app");
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(startPipe[0]);
    ::close(startPipe[1]);
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto registry = readJson(path);
    ASSERT_TRUE(registry.is_object());
    // A lost entry reads as null here and so differs from its expected version, such as "1.0.7"
    // for App7.
    for (int index = 0; index < applications; ++index)
        EXPECT_EQ(registry["/apps/App" + std::to_string(index) + ".app"], "1.0." + std::to_string(index));
}
