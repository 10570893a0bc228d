#pragma once

#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVShortcutManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <gtkmm/celleditable.h>
#include <gtkmm/entry.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

// The stores a preferences pane edits, each on its own file in a private home, and a shown
// window to hold the pane's view, as the preferences window holds it.
struct TestPreferenceStores {
    TestTemporaryHome home;
    KVUserDefaults defaults { home.path() + "/defaults.json" };
    std::unique_ptr<KVBehaviorManager> behavior = KVManager::create<KVBehaviorManager>(home.path() + "/behavior.json", defaults);
    KVSettingsManager settings { home.path() + "/settings.json" };
    KVWhiteListManager whiteList { home.path() + "/whitelist.json" };
    std::unique_ptr<KVShortcutManager> shortcuts = KVManager::create<KVShortcutManager>(home.path() + "/shortcuts.json");

    // The file's JSON object as it is on disk now; null when there is none.
    nlohmann::json file(const std::string& name) const
    {
        std::ifstream in(home.path() + "/" + name);
        if (!in)
            return nullptr;
        return nlohmann::json::parse(in, nullptr, false);
    }
};

// Shows `view` in a window of its own and waits until it is on screen.
inline void testShowPaneView(Gtk::Window& window, Gtk::Widget& view)
{
    window.add(view);
    window.show_all();
    ASSERT_TRUE(testWaitUntilIterating([&] { return window.get_mapped(); }, std::chrono::seconds(5)));
}

// The entry the table opened for editing a cell, once it is there; null when none opens.
inline Gtk::Entry* testCellEditor(Gtk::TreeView& table)
{
    Gtk::Entry* editor = nullptr;
    testWaitUntilIterating([&] {
        for (Gtk::Widget* child : table.get_children())
            if ((editor = dynamic_cast<Gtk::Entry*>(child)))
                return true;
        return false;
    }, std::chrono::seconds(5));
    return editor;
}

// Types `text` into the open cell editor and ends the edit as Return would.
inline void testFinishCellEdit(Gtk::Entry& editor, const std::string& text)
{
    editor.set_text(text);
    editor.activate();
}
