#pragma once

#include "shell/preferences/KVPreferencePane.h"
#include "shell/preferences/KVPreferencesContext.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <memory>

// The preferences' way to the user scripts and styles window, which is a window of its own: one
// button for each of its tabs.
class KVScriptsAndStylesViewController : public KVPreferencePane {
public:
    explicit KVScriptsAndStylesViewController(const KVPreferencesContext& context);

    std::string title() const override { return "Scripts & Styles"; }
    Gtk::Widget& view() override;

    Gtk::Button& userScriptsButton() { return m_userScripts; }
    Gtk::Button& userStylesButton() { return m_userStyles; }

private:
    AppDelegate& m_application;
    std::unique_ptr<Gtk::Box> m_view;
    Gtk::Button m_userScripts { "User Scripts…" };
    Gtk::Button m_userStyles { "User Styles…" };
};
