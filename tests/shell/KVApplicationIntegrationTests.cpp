/*
 * Drives `KVApplication` through real runs of its main loop and compares the order of the events
 * its delegate receives. `Harness` joins the application, its first window and a delegate that
 * logs each call as text; a test picks the reply to a quit request and the action to take after
 * launch, then calls `run`, which returns when the application ends. Actions are queued as idle
 * callbacks from the launch event, so they happen in the running loop and not inside the launch
 * sequence.
 */
#include "shell/KVApplication.h"

#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <csignal>
#include <memory>

namespace {

// Records the events it receives, and how many windows existed when each arrived.
class RecordingDelegate : public KVApplicationDelegate {
public:
    // Must be set before the run starts, because the first launch event already reads its windows.
    KVApplication* application = nullptr;
    std::vector<std::string> events;
    // Read at each quit request, so a test can change the answer between two requests.
    TerminateReply reply = TerminateReply::terminateNow;
    std::vector<TerminationSource> terminationSources;
    size_t windowsAtWillFinish = 0;
    std::function<void()> afterDidFinish;

    void applicationWillFinishLaunching() override
    {
        events.push_back("willFinishLaunching");
        windowsAtWillFinish = application->get_windows().size();
    }
    void applicationDidFinishLaunching() override
    {
        events.push_back("didFinishLaunching");
        if (afterDidFinish)
            afterDidFinish();
    }
    TerminateReply applicationShouldTerminate(TerminationSource source) override
    {
        events.push_back("shouldTerminate");
        terminationSources.push_back(source);
        return reply;
    }
    void applicationWillTerminate() override { events.push_back("willTerminate"); }
    bool applicationShouldHandleReopenHasVisibleWindows(bool visible) override
    {
        // Logged like the rest, so a reopen nobody asked for breaks the comparisons of the whole
        // list.
        events.push_back(std::string("reopen:") + (visible ? "visible" : "hidden"));
        return true;
    }
    void handleURLEventWithReplyEvent(const std::string& url) override { events.push_back("open:" + url); }
};

struct Harness {
    RecordingDelegate delegate;
    std::unique_ptr<Gtk::Window> firstWindow;
    // Declared last so that it is released first: it was created with a reference to the delegate
    // and a callback that uses this harness.
    Glib::RefPtr<KVApplication> application;

    explicit Harness(const std::string& id)
    {
        // The window is made when the application calls back, not here in the constructor. The
        // start-up test expects that to happen before the first launch event.
        application = KVApplication::create(id, delegate, [this](KVApplication& app) {
            firstWindow = std::make_unique<Gtk::Window>();
            app.add_window(*firstWindow);
        });
        delegate.application = application.get();
    }

    int run(std::vector<std::string> arguments = {})
    {
        // The first entry is the program name, so one URL makes an argument count of 2.
        // `arguments` is a copy owned by this call, which keeps the pointers into it writable and
        // valid until the run ends.
        std::vector<char*> argv { const_cast<char*>("Sitewrap") };
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        return application->run(static_cast<int>(argv.size()), argv.data());
    }
};

// Every test gets an id of its own so no two runs meet on the bus as one application.
std::string uniqueId(const char* name)
{
    // The name separates the tests of one process and the process id separates processes: StartUp
    // in process 4321 becomes com.sitewrap.test.StartUp_4321.
    return std::string("com.sitewrap.test.") + name + "_" + std::to_string(::getpid());
}

} // namespace

TEST(KVApplication, RaisesTheStartUpEventsInOrderAfterTheFirstWindowExists)
{
    Harness harness(uniqueId("StartUp"));
    harness.delegate.afterDidFinish = [&] {
        Glib::signal_idle().connect_once([&] { harness.application->terminate(KVApplicationDelegate::TerminationSource::user); });
    };

    EXPECT_EQ(harness.run(), 0);
    EXPECT_EQ(harness.delegate.windowsAtWillFinish, 1u);
    EXPECT_EQ(harness.delegate.events,
              (std::vector<std::string> { "willFinishLaunching", "didFinishLaunching", "shouldTerminate", "willTerminate" }));
}

TEST(KVApplication, ACancelledTerminationKeepsRunning)
{
    Harness harness(uniqueId("Cancel"));
    harness.delegate.reply = KVApplicationDelegate::TerminateReply::terminateCancel;
    harness.delegate.afterDidFinish = [&] {
        Glib::signal_idle().connect_once([&] {
            // The refused request comes first; the reply is then switched so that the second can
            // end the run. The log therefore holds two "shouldTerminate" but a single
            // "willTerminate".
            harness.application->terminate(KVApplicationDelegate::TerminationSource::user);
            harness.delegate.reply = KVApplicationDelegate::TerminateReply::terminateNow;
            harness.application->terminate(KVApplicationDelegate::TerminationSource::user);
        });
    };

    harness.run();
    EXPECT_EQ(harness.delegate.events, (std::vector<std::string> { "willFinishLaunching", "didFinishLaunching",
                                                                    "shouldTerminate", "shouldTerminate", "willTerminate" }));
}

TEST(KVApplication, ATerminationSignalTakesTheSameRoadWithoutAskingTheUser)
{
    Harness harness(uniqueId("Signal"));
    // The signal goes to the test process itself. SIGTERM's default action would kill it, so
    // reaching the checks already shows that the application took the signal over.
    harness.delegate.afterDidFinish = [&] { Glib::signal_idle().connect_once([] { ::kill(::getpid(), SIGTERM); }); };

    harness.run();
    EXPECT_EQ(harness.delegate.events,
              (std::vector<std::string> { "willFinishLaunching", "didFinishLaunching", "shouldTerminate", "willTerminate" }));
    EXPECT_EQ(harness.delegate.terminationSources,
              (std::vector<KVApplicationDelegate::TerminationSource> { KVApplicationDelegate::TerminationSource::signal }));
}

TEST(KVApplication, AUrlGivenAtLaunchArrivesAfterStartUpAsAnOpenRequest)
{
    Harness harness(uniqueId("OpenAtLaunch"));
    harness.delegate.afterDidFinish = [&] {
        Glib::signal_idle().connect_once([&] { harness.application->terminate(KVApplicationDelegate::TerminationSource::user); });
    };

    harness.run({ "https://example.com/inbox?id=4" });
    // Guards the index below: a shorter log stops the test here instead of being read past its
    // end.
    ASSERT_GE(harness.delegate.events.size(), 3u);
    // Positions 0 and 1 are the two launch events, so the URL has to be the very next thing
    // delivered, query included.
    EXPECT_EQ(harness.delegate.events[2], "open:https://example.com/inbox?id=4");
    EXPECT_EQ(std::count(harness.delegate.events.begin(), harness.delegate.events.end(), "willTerminate"), 1);
}

TEST(KVApplication, LeavingBecauseTheLastWindowClosedStillRaisesWillTerminateOnce)
{
    Harness harness(uniqueId("LastWindow"));
    harness.delegate.afterDidFinish = [&] {
        // GTK ends an application's run when its last window is removed. No quit is requested on
        // this path, so the expected log has no "shouldTerminate".
        Glib::signal_idle().connect_once([&] { harness.application->remove_window(*harness.firstWindow); });
    };

    harness.run();
    EXPECT_EQ(harness.delegate.events,
              (std::vector<std::string> { "willFinishLaunching", "didFinishLaunching", "willTerminate" }));
}
