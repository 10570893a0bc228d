#pragma once

#include "logic/stores/KVFont.h"
#include "shell/preferences/KVPreferencePane.h"
#include "shell/preferences/KVWindowColorControl.h"

#include <functional>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <memory>
#include <optional>

class KVMainWindowController;

// The appearance pane: the windows' opacity, level, shadow, colour and title bar, the page font,
// the light or dark look and the tabs' close buttons. The first window follows the opacity and
// level at once, the front window the colour and title bar, the others through the broadcasts.
class KVAppearenceViewController : public KVPreferencePane {
public:
    // Asks the user for a font and answers with it, or none when cancelled.
    using FontChooser = std::function<void(Gtk::Window* parent, const std::optional<KVFont>& current,
                                           std::function<void(std::optional<KVFont>)> answer)>;

    explicit KVAppearenceViewController(const KVPreferencesContext& context);
    ~KVAppearenceViewController() override;

    std::string title() const override { return "Appearance"; }
    Gtk::Widget& view() override;
    void viewWillDisappear() override;

    void setFontChooser(FontChooser chooser) { m_fontChooser = std::move(chooser); }

    // The controls, for the window's tests.
    Gtk::Scale& opacitySlider() { return m_opacity; }
    Gtk::ComboBoxText& windowLevelList() { return m_level; }
    Gtk::ComboBoxText& windowShadowList() { return m_shadow; }
    Gtk::Label& fontName() { return m_fontName; }
    Gtk::Button& selectFontButton() { return m_selectFont; }
    Gtk::Button& resetFontButton() { return m_resetFont; }
    Gtk::ComboBoxText& appearanceList() { return m_appearance; }
    KVWindowColorControl& colorControl() { return *m_color; }
    Gtk::CheckButton& hideTitleCheckBox() { return m_hideTitle; }
    Gtk::CheckButton& hideTitleIconCheckBox() { return m_hideTitleIcon; }
    Gtk::CheckButton& hideTitlebarCheckBox() { return m_hideTitlebar; }
    Gtk::CheckButton& hideToolbarButtonCheckBox() { return m_hideToolbarButton; }
    Gtk::CheckButton& tabCloseOnRightCheckBox() { return m_tabCloseOnRight; }

private:
    void build();
    void loadValues();
    void showFont(const std::optional<KVFont>& font);
    void titlebarChanged();
    KVMainWindowController* firstWindow();

    KVPreferencesContext m_context;
    FontChooser m_fontChooser;
    bool m_built = false;
    bool m_loading = false;
    unsigned m_windowLevel = 0;

    Gtk::Grid m_grid;
    Gtk::Label m_opacityLabel { "Window opacity:" }, m_levelLabel { "Window level:" }, m_shadowLabel { "Window shadow:" },
        m_fontLabel { "Standard font:" }, m_appearanceLabel { "Appearance:" }, m_colorLabel { "Window colour:" },
        m_titleLabel { "Title bar:" }, m_toolbarLabel { "Toolbar:" }, m_tabsLabel { "Tabs:" };
    Gtk::Scale m_opacity { Gtk::ORIENTATION_HORIZONTAL };
    Gtk::ComboBoxText m_level, m_shadow, m_appearance;
    Gtk::Label m_fontName;
    Gtk::Button m_selectFont { "Select…" }, m_resetFont { "Reset" };
    std::unique_ptr<KVWindowColorControl> m_color;
    Gtk::CheckButton m_hideTitle { "Hide the title" }, m_hideTitleIcon { "Hide the title icon" }, m_hideTitlebar { "Hide the title bar" },
        m_hideToolbarButton { "Hide the toolbar button" }, m_tabCloseOnRight { "Close buttons on the right side of tabs" };
};
