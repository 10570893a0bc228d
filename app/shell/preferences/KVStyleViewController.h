#pragma once

#include "shell/preferences/KVPreferencePane.h"
#include "shell/preferences/KVWindowColorControl.h"

#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <memory>

// The colour pane: the window colour alone, chosen or reset, without touching whether the window
// follows the page's colour.
class KVStyleViewController : public KVPreferencePane {
public:
    explicit KVStyleViewController(const KVPreferencesContext& context);

    std::string title() const override { return "Colour"; }
    Gtk::Widget& view() override;

    KVWindowColorControl& colorControl() { view(); return *m_color; }

private:
    KVPreferencesContext m_context;
    Gtk::Grid m_grid;
    Gtk::Label m_label { "Window colour:" };
    std::unique_ptr<KVWindowColorControl> m_color;
};
