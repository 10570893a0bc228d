/*
 * Runs site applications as real processes and checks them from outside, by exit status, printed
 * output, the requests a local server received and the files in a temporary home. Each test sets
 * up home, bus and server, creates an application in that home, edits its files where the case
 * needs it, and only then launches. A request for /home is the sign that a start got through, so
 * signals and second launches wait for it. Where the start must be refused, the paths under the
 * home are compared before and after instead.
 */
#include "TestHttpServer.h"
#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVPropertyList.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/xattr.h>

using namespace std::chrono_literals;

namespace {

struct LaunchedSite {
    // Members are built in this order and destroyed in reverse: the bus needs the home's
    // environment, so the home has to come first and outlive it.
    TestTemporaryHome home;
    TestSessionBus bus { home.environment() };
    TestHttpServer server;

    LaunchedSite()
    {
        server.handle("/home", [](const TestHttpRequest&) {
            TestHttpResponse response;
            response.body = "<html><head><title>Home</title></head><body>home</body></html>";
            return response;
        });
    }
};

// Every path under `folder`, so a test can tell that nothing was created anywhere in it.
std::set<std::string> treeOf(const std::string& folder)
{
    // A sorted set makes two snapshots comparable whatever order the directory is walked in. It
    // holds paths only, so a file rewritten in place does not show up as a difference.
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.insert(entry.path().string());
    return paths;
}

// Does not throw on bad input: without file content it parses "null" into a JSON null, and
// malformed text gives a discarded value because exceptions are switched off.
nlohmann::json readJson(const std::string& path)
{
    return nlohmann::json::parse(KVAtomicFile::read(path).value_or("null"), nullptr, false);
}

} // namespace

TEST(Launch, ABundleFromTheCreationToolLoadsItsHomePageWithSettingsInItsOwnFolder)
{
    LaunchedSite site;
    TestSiteApplication application(site.home, "Launch Demo", site.server.url("/home"));

    EXPECT_EQ(application.settingsFolder(), site.home.dataHome() + "/Tarvo/" + application.uniqueID() + "/");
    // Read before the launch, so this address was stored by the creation step and not by the
    // running application.
    EXPECT_EQ(readJson(application.settingsFolder() + "settings.json")["main_url"], site.server.url("/home"));

    auto process = application.launch(site.bus);
    auto request = site.server.waitForRequest("/home", 60s);
    ASSERT_TRUE(request) << process->output();
    EXPECT_TRUE(process->running());
    // The engine keeps its website data beside the settings, not in a folder shared with others.
    EXPECT_TRUE(std::filesystem::is_directory(application.settingsFolder() + "WebsiteData"));

    process->signal(SIGTERM);
    // Status 0 means the process handled SIGTERM and ended by itself; dying from the signal would
    // not count as a normal exit.
    EXPECT_EQ(process->waitForExit(30s), 0) << process->output();
}

TEST(Launch, TerminationSignalsSaveTheSettingsAndKeepKeysTheRuntimeDoesNotKnow)
{
    for (int signalNumber : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(strsignal(signalNumber));
        LaunchedSite site;
        TestSiteApplication application(site.home, "Signal Demo", site.server.url("/home"));
        std::string settingsPath = application.settingsFolder() + "settings.json";
        auto settings = readJson(settingsPath);
        // The braces build an object holding an array, {"nested":[1,2,3]}, so the unknown key has
        // to survive with its structure and not just as a plain value.
        settings["keyFromANewerVersion"] = { { "nested", { 1, 2, 3 } } };
        {
            // Pretty-printed on purpose: the runtime writes compact JSON, so a rewrite is visible.
            std::ofstream(settingsPath, std::ios::trunc) << settings.dump(2);
        }

        auto process = application.launch(site.bus);
        ASSERT_TRUE(site.server.waitForRequest("/home", 60s)) << process->output();
        process->signal(signalNumber);
        ASSERT_EQ(process->waitForExit(30s), 0) << process->output();
        // Tearing the windows down must not touch widgets that are already gone.
        EXPECT_EQ(process->output().find("-CRITICAL **"), std::string::npos) << process->output();
        EXPECT_EQ(process->output().find("invalid unclassed pointer"), std::string::npos) << process->output();

        std::string written = KVAtomicFile::read(settingsPath).value_or("");
        // An exact text comparison covers two things: the indented file was really rewritten in
        // compact form, and no key was added, dropped or changed on the way.
        EXPECT_EQ(written, settings.dump());
    }
}

TEST(Launch, StartingARunningApplicationAgainReachesItsReopenHandler)
{
    LaunchedSite site;
    TestSiteApplication application(site.home, "Reopen Demo", site.server.url("/home"));
    auto first = application.launch(site.bus);
    // The first instance must be up before the second launch, which would otherwise have nothing
    // to reach and could become the running application itself.
    ASSERT_TRUE(site.server.waitForRequest("/home", 60s)) << first->output();

    auto second = application.launch(site.bus);
    // No signal is sent to the second process: it has to end by itself, while the first one stays
    // and logs the reopen.
    EXPECT_EQ(second->waitForExit(30s), 0) << second->output();
    EXPECT_TRUE(first->waitForOutput("applicationShouldHandleReopen:hasVisibleWindows:", 30s)) << first->output();
    EXPECT_TRUE(first->running());

    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForExit(30s), 0) << first->output();
}

// A launch while the application runs passes its address, or the reopen event, to the running
// instance before the toolkit starts: given a display that cannot be opened, it still hands its
// request over and exits well. With no instance running the same launch has to start the toolkit,
// and fails for the missing display, which shows the hand-over is not taken blindly.
TEST(Launch, ALaunchWhileTheApplicationRunsHandsItsRequestOverWithoutOpeningTheDisplay)
{
    LaunchedSite site;
    site.server.handle("/handed", [](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body = "<html><head><title>Handed</title></head><body>handed</body></html>";
        return response;
    });
    TestSiteApplication application(site.home, "Hand Over Demo", site.server.url("/home"));
    auto environment = application.environment(site.bus);
    environment["DISPLAY"] = "";
    environment["WAYLAND_DISPLAY"] = "";
    // Starts the executable directly, because the edited environment has to replace the one
    // application.launch() uses. The lambda holds references to application and environment, so
    // both must outlive its calls.
    auto launchWithoutDisplay = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command { application.executable() };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<TestProcess>(command, environment);
    };

    auto alone = launchWithoutDisplay({ site.server.url("/handed") });
    auto aloneStatus = alone->waitForExit(30s);
    // The status must hold a value before the next line dereferences it.
    ASSERT_TRUE(aloneStatus) << alone->output();
    EXPECT_NE(*aloneStatus, 0) << alone->output();
    // Also shows that the /handed request awaited further down cannot be left over from this
    // failed start.
    EXPECT_TRUE(site.server.requests().empty());

    auto first = application.launch(site.bus);
    ASSERT_TRUE(site.server.waitForRequest("/home", 60s)) << first->output();

    auto opener = launchWithoutDisplay({ site.server.url("/handed") });
    EXPECT_EQ(opener->waitForExit(30s), 0) << opener->output();
    // The opener has no display to load a page on, so this request has to come from the first
    // instance.
    EXPECT_TRUE(site.server.waitForRequest("/handed", 60s)) << first->output();

    // With no address among the arguments, the launch passes on the reopen event instead.
    auto reopener = launchWithoutDisplay({});
    EXPECT_EQ(reopener->waitForExit(30s), 0) << reopener->output();
    EXPECT_TRUE(first->waitForOutput("applicationShouldHandleReopen:hasVisibleWindows:", 30s)) << first->output();
    EXPECT_TRUE(first->running());

    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForExit(30s), 0) << first->output();
}

TEST(Launch, AnIdThatCannotNameASettingsFolderStopsTheStartWithStatusTwoAndCreatesNothing)
{
    struct Case {
        const char* what;
        // A std::string keeps its own length, which the NUL row needs: 13 counts "mail", the NUL
        // and the 8 characters of "/../../x". Built without the length, the id would end after
        // "mail".
        std::string id;
        bool inAttribute;
    };
    const Case cases[] = {
        { "parent steps in the file", "../../escape", false },
        { "'..' in the file", "..", false },
        { "a slash in the file", "team/../../../x", false },
        { "a NUL in the file", std::string("mail\0/../../x", 13), false },
        { "parent steps in the attribute", "../outside", true },
    };
    for (const auto& [what, id, inAttribute] : cases) {
        SCOPED_TRACE(what);
        LaunchedSite site;
        TestSiteApplication application(site.home, "Hostile Id", site.server.url("/home"));
        const std::string bundle = application.bundlePath();
        // The attribute is read first: a row about the file takes it away, a row about it sets it.
        if (inAttribute) {
            if (::setxattr(bundle.c_str(), KVBundle::uniqueIDAttribute, id.data(), id.size(), 0) != 0) {
                std::cout << "[  SKIPPED ROW ] " << what << ": the file system refuses user attributes\n";
                // Skips just this row, without failing the test, since the attribute cannot be
                // planted here.
                continue;
            }
        } else {
            ::removexattr(bundle.c_str(), KVBundle::uniqueIDAttribute);
            ASSERT_TRUE(KVAtomicFile::write(bundle + "/Contents/TarvoUniqueID", id));
        }
        // Confirms that the planted id is what the bundle reader returns, NUL included. Otherwise
        // a refusal could have another cause and the row would prove nothing.
        ASSERT_EQ(KVBundle(bundle).uniqueID(), id);
        // Taken after the bundle was edited, so the test's own changes are not counted. Appended
        // to the settings root, "../../escape" would land beside dataHome() itself.
        const auto before = treeOf(site.home.path());

        auto process = application.launch(site.bus);
        // The process has to stop by itself with exactly 2; no signal is sent.
        ASSERT_EQ(process->waitForExit(30s), 2) << process->output();

        std::string output = process->output();
        EXPECT_NE(output.find("Sitewrap: the application " + bundle + " cannot start"), std::string::npos) << output;
        EXPECT_NE(output.find("cannot name a settings folder"), std::string::npos) << output;
        EXPECT_EQ(site.server.requestCount("/home"), 0u);
        EXPECT_EQ(treeOf(site.home.path()), before);
    }
}

TEST(Launch, ABundleIdentifierThatIsNoApplicationIdStopsTheStartWithStatusTwo)
{
    LaunchedSite site;
    TestSiteApplication application(site.home, "Hostile Identifier", site.server.url("/home"));
    const std::string infoPath = application.bundlePath() + "/Contents/Info.plist";
    auto info = KVPropertyList::readFile(infoPath);
    ASSERT_TRUE(info);
    (*info)["CFBundleIdentifier"] = "../../escape";
    // Writes back the whole list with one value replaced, so the identifier is the only thing that
    // can stop the start.
    ASSERT_TRUE(KVAtomicFile::write(infoPath, KVPropertyList::toXml(*info)));
    const auto before = treeOf(site.home.path());

    auto process = application.launch(site.bus);
    ASSERT_EQ(process->waitForExit(30s), 2) << process->output();
    EXPECT_NE(process->output().find("CFBundleIdentifier"), std::string::npos) << process->output();
    // Equal sets mean that no path was added and none was removed.
    EXPECT_EQ(treeOf(site.home.path()), before);
}
