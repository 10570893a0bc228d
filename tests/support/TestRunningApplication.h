#pragma once

#include "shell/AppDelegate.h"
#include "shell/KVApplication.h"

#include <functional>
#include <glibmm/main.h>
#include <string>
#include <unistd.h>

// The real delegate on a real application object in this process, driven from its main loop once
// it has started. The quit question is answered yes unless the test answers it itself.
struct TestRunningApplication {
    const std::string applicationId;
    AppDelegate delegate;
    Glib::RefPtr<KVApplication> application;

    // `name` makes the application id this test's own, in this process.
    explicit TestRunningApplication(const std::string& name)
        : applicationId("com.sitewrap.test." + name + "_" + std::to_string(::getpid()))
    {
        application = KVApplication::create(applicationId, delegate, [this](KVApplication& app) { delegate.loadMainInterface(app); },
                                            [this] { delegate.startFirstPage(); });
        delegate.setApplication(application);
        delegate.setQuitQuestion([] { return true; });
    }

    // Runs the application until the script, or what it starts, quits it.
    void run(std::function<void()> script)
    {
        Glib::signal_idle().connect_once(std::move(script));
        char name[] = "Sitewrap";
        char* argv[] = { name, nullptr };
        application->run(1, argv);
    }

    // Runs the script once the application has started, and quits after it.
    void runAndQuit(std::function<void()> script)
    {
        run([this, script = std::move(script)] {
            script();
            delegate.terminate();
        });
    }
};

// A test's whole run of the application: the script gets the delegate once the application has
// started, and the application quits after it.
inline void testRunApplication(const std::string& name, const std::function<void(AppDelegate&)>& script)
{
    TestRunningApplication running(name);
    running.runAndQuit([&] { script(running.delegate); });
}
