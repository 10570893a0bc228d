#include "TestWait.h"
#include "shell/AppDelegate.h"
#include "stores/KVBehaviorManager.h"
#include "stores/KVSettingsManager.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The real delegate on a real application object, driven from the main loop once started.
struct RunningApplication {
    AppDelegate delegate;
    Glib::RefPtr<KVApplication> application;
    int questions = 0;
    std::vector<bool> answers;

    explicit RunningApplication(const char* name)
    {
        application = KVApplication::create(std::string("com.sitewrap.test.") + name + "_" + std::to_string(::getpid()), delegate,
                                            [this](KVApplication& app) { delegate.loadMainInterface(app); });
        delegate.setApplication(application);
        delegate.setQuitQuestion([this] {
            bool answer = questions < static_cast<int>(answers.size()) ? answers[questions] : true;
            ++questions;
            return answer;
        });
    }

    void run(std::function<void()> script)
    {
        Glib::signal_idle().connect_once(std::move(script));
        char name[] = "Sitewrap";
        char* argv[] = { name, nullptr };
        application->run(1, argv);
    }
};

} // namespace

TEST(AppDelegate, QuittingAsksFirstOnlyWithTwoWindowsAndTheWarningOn)
{
    KVBehaviorManager::sharedManager().setWarnCloseWindows(true);
    {
        RunningApplication single("QuitSingle");
        single.run([&] { single.delegate.terminate(); });
        EXPECT_EQ(single.questions, 0);
    }
    {
        RunningApplication twoWindows("QuitTwo");
        twoWindows.answers = { false, true };
        size_t windowsWhenCancelled = 0;
        twoWindows.run([&] {
            twoWindows.delegate.newWindowClick();
            twoWindows.delegate.terminate();
            windowsWhenCancelled = twoWindows.delegate.mainWindowControllers().size();
            twoWindows.delegate.terminate();
        });
        EXPECT_EQ(twoWindows.questions, 2);
        EXPECT_EQ(windowsWhenCancelled, 2u);
    }
    KVBehaviorManager::sharedManager().setWarnCloseWindows(false);
}

TEST(AppDelegate, ClosingTheLastWindowHidesTheApplicationUnlessItMayClose)
{
    for (bool closeApplication : { false, true }) {
        SCOPED_TRACE(closeApplication);
        KVBehaviorManager::sharedManager().setCloseApplication(closeApplication);
        RunningApplication running(closeApplication ? "CloseLastClosing" : "CloseLastHiding");
        bool hidden = false;
        size_t windowsLeft = 99;
        running.run([&] {
            KVMainWindowController* top = running.delegate.mainWindowControllers().front();
            running.delegate.windowShouldClose(*top);
            hidden = running.delegate.isHidden();
            windowsLeft = running.delegate.mainWindowControllers().size();
            // Both ways the application keeps running; quitting ends the test.
            Glib::signal_idle().connect_once([&] { running.delegate.terminate(); });
        });
        EXPECT_EQ(hidden, !closeApplication);
        EXPECT_EQ(windowsLeft, closeApplication ? 0u : 1u);
    }
    KVBehaviorManager::sharedManager().setCloseApplication(false);
}

TEST(AppDelegate, CloseTabHidesTheToolbarAtTwoTabsAndTheApplicationAtOne)
{
    KVBehaviorManager::sharedManager().setCloseApplication(false);
    RunningApplication running("CloseTab");
    std::vector<size_t> tabs;
    std::vector<bool> toolbar;
    bool hidden = false;
    running.run([&] {
        KVMainWindowController* top = running.delegate.mainWindowControllers().front();
        top->window().present();
        running.delegate.newTabClick();
        running.delegate.newTabClick();
        for (int close = 0; close < 3; ++close) {
            tabs.push_back(top->tabController().tabsCount());
            toolbar.push_back(top->toolbarVisible());
            running.delegate.closeTab();
        }
        hidden = running.delegate.isHidden();
        running.delegate.terminate();
    });
    EXPECT_EQ(tabs, (std::vector<size_t> { 3, 2, 1 }));
    EXPECT_EQ(toolbar, (std::vector<bool> { true, true, false }));
    EXPECT_TRUE(hidden);
}
