#pragma once

#include "logic/base/KVNotificationCenter.h"
#include "logic/passwords/KVServiceManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/AppDelegate.h"
#include "shell/preferences/KVPreferencesContext.h"

#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <vector>

// A pane in a window of its own over the application's shared stores, with a delegate that has
// no main windows: what the pane does to the stores, files and broadcasts is what is looked at.
template <typename Pane>
struct TestPreferencePane {
    AppDelegate delegate;
    KVPreferencesContext context { delegate, KVBrowsingServices::sharedStores(), KVServiceManager::sharedManager() };
    Gtk::Window window;
    Pane pane { context };

    TestPreferencePane()
    {
        window.add(pane.view());
        window.show_all();
    }
    ~TestPreferencePane() { window.remove(); }

    KVSettingsManager& settings() { return context.stores.settings; }
    // The settings as a fresh store reads them from the file: what was saved.
    static KVSettingsManager savedSettings() { return KVSettingsManager(KVSettingsManager::sharedManager().path()); }
};

// Every payload one broadcast carries while this lives.
template <typename Payload>
struct TestBroadcastLog {
    std::vector<Payload> received;
    KVNotificationCenter::Observation observation;

    explicit TestBroadcastLog(const KVBroadcast<Payload>& broadcast)
        : observation(KVNotificationCenter::defaultCenter().addObserver(broadcast, [this](const Payload& payload) { received.push_back(payload); }))
    {
    }
};

// The visible message dialog, if one is shown.
inline Gtk::MessageDialog* testShownMessageDialog()
{
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible())
            return dialog;
    return nullptr;
}
