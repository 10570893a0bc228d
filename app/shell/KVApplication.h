#pragma once

#include "shell/KVApplicationDelegate.h"

#include <functional>
#include <gtkmm/application.h>
#include <vector>

// The application object: a single-instance GTK application whose id is the bundle identifier.
// It turns GApplication's life cycle into the delegate's events: `startup` creates the first
// window and raises will- and did-finish-launching; the launch's own `activate` or `open` follows;
// a later `activate` (the application launched again) is the reopen event and a later `open` the
// open-URL request. Ctrl+Q, SIGTERM and SIGINT all end the program through should-terminate and
// will-terminate.
class KVApplication : public Gtk::Application {
public:
    // Builds the first browser window, as the main interface would, before start-up runs.
    using MainInterface = std::function<void(KVApplication&)>;
    // Runs first in start-up, before the toolkit's own: what has to start soonest (the first page,
    // whose engine processes take longer to start than the rest of start-up).
    using FirstPage = std::function<void()>;

    static Glib::RefPtr<KVApplication> create(const std::string& applicationId, KVApplicationDelegate& delegate,
                                              MainInterface mainInterface, FirstPage firstPage = {});
    ~KVApplication() override;

    // Asks the delegate, and when it agrees raises will-terminate and quits.
    void terminate(KVApplicationDelegate::TerminationSource source);

    bool hasVisibleWindows();

protected:
    KVApplication(const std::string& applicationId, KVApplicationDelegate& delegate, MainInterface mainInterface, FirstPage firstPage);

    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void before_emit_vfunc(const Glib::VariantBase& platformData) override;

private:
    void raiseWillTerminate();
    void applicationWillShutDown();

    KVApplicationDelegate& m_delegate;
    MainInterface m_mainInterface;
    FirstPage m_firstPage;
    bool m_launchRequestHandled = false;
    bool m_willTerminateRaised = false;
    std::vector<unsigned> m_signalSources;
};
