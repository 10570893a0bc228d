#pragma once

#include "shell/preferences/KVPreferencePane.h"
#include "shell/preferences/KVPreferencesContext.h"

#include <gtkmm/box.h>
#include <gtkmm/stack.h>
#include <gtkmm/stacksidebar.h>
#include <gtkmm/window.h>
#include <memory>
#include <vector>

// The preferences window: a list of the panes beside the one shown, the window sized to that pane
// with its top edge kept where it is, the panes changing by a short cross-fade.
class KVSettingsTabViewController {
public:
    static constexpr int paneChangeMilliseconds = 500;

    explicit KVSettingsTabViewController(const KVPreferencesContext& context);
    // Over these panes, in this order.
    explicit KVSettingsTabViewController(std::vector<std::unique_ptr<KVPreferencePane>> panes);
    ~KVSettingsTabViewController();

    KVSettingsTabViewController(const KVSettingsTabViewController&) = delete;
    KVSettingsTabViewController& operator=(const KVSettingsTabViewController&) = delete;

    Gtk::Window& window() { return m_window; }
    // Brings the window forward on the pane shown last (the first pane the first time), over
    // `parent` (the front browser window) when there is one.
    void show(Gtk::Window* parent = nullptr);
    // Shows the pane of that title; false when there is none.
    bool selectPane(const std::string& title);
    bool selectPane(const KVPreferencePane& pane);
    // The first pane of that kind; none when there is none.
    template<typename Pane>
    Pane* paneOfKind() const
    {
        for (const auto& pane : m_panes)
            if (auto* found = dynamic_cast<Pane*>(pane.get()))
                return found;
        return nullptr;
    }
    KVPreferencePane* selectedPane() const { return m_selected; }
    const std::vector<std::unique_ptr<KVPreferencePane>>& panes() const { return m_panes; }

private:
    void paneChanged();
    void fitWindowToPane();
    bool keyPressed(GdkEventKey* event);

    Gtk::Window m_window;
    Gtk::Box m_box { Gtk::ORIENTATION_HORIZONTAL, 0 };
    Gtk::StackSidebar m_sidebar;
    Gtk::Stack m_stack;
    std::vector<std::unique_ptr<KVPreferencePane>> m_panes;
    KVPreferencePane* m_selected = nullptr;
    bool m_opened = false;
};
