#pragma once

#include "shell/KVApplication.h"
#include "shell/KVApplicationDelegate.h"
#include "shell/KVMainWindowController.h"
#include "shell/KVNotificationCenter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The root of the running program: it answers the application's life-cycle events and keeps the
// browser windows.
class AppDelegate : public KVApplicationDelegate {
public:
    static bool sandboxMode() { return true; }
    static std::optional<std::string> getTarvoUniqueID();

    void setApplication(const Glib::RefPtr<KVApplication>& application) { m_application = application; }

    // The main interface: the first browser window, made before start-up runs.
    void loadMainInterface(KVApplication& application);

    // The open browser window controllers, in the order they were opened.
    const std::vector<KVMainWindowController*>& mainWindowControllers() const { return m_mainWindowControllers; }
    KVMainWindowController* getTopMainController() const;
    KVMainWindowController* createNewMainWindow();
    void newWindowClick();

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    TerminateReply applicationShouldTerminate(TerminationSource source) override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopenHasVisibleWindows(bool hasVisibleWindows) override;
    void handleURLEventWithReplyEvent(const std::string& url) override;

    void showWindowOnATopNotification();

private:
    KVMainWindowController* addWindowController(Gtk::Application& application);

    Glib::RefPtr<KVApplication> m_application;
    std::vector<std::unique_ptr<KVMainWindowController>> m_windowControllers;
    std::vector<KVMainWindowController*> m_mainWindowControllers;
    KVNotificationCenter::Observation m_showWindowObservation;
};
