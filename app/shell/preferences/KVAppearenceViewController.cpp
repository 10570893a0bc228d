/*
 * Builds a grid of controls for the look of the windows on the first call of view() and fills it
 * from the settings store. The handlers are connected in build(), before loadValues() sets the
 * controls, so m_loading tells the pane's own changes from the user's. Opacity goes to the store
 * as the slider moves, while the chosen level waits in m_windowLevel and the shadow in its list
 * until viewWillDisappear() stores them. A font arrives through the callback of a replaceable
 * chooser.
 */
#include "shell/preferences/KVAppearenceViewController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/preferences/KVWindowLevelChoice.h"
#include "logic/shell/KVThemeVariant.h"
#include "logic/shell/KVWindowLevel.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/AppDelegate.h"
#include "shell/KVMainWindowController.h"

#include <cmath>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/fontchooserdialog.h>
#include <gtkmm/settings.h>
#include <pangomm/fontdescription.h>

namespace {

// The font's name is drawn at this fixed size, whatever size was chosen, so a large font does not
// stretch the row.
constexpr double fontNamePoints = 13;

// The toolkit's font dialog; the chosen family at the size chosen there.
void desktopFontChooser(Gtk::Window* parent, const std::optional<KVFont>& current, std::function<void(std::optional<KVFont>)> answer)
{
    // show() below returns at once, so the dialog lives on the heap and its response handler has
    // to free it.
    auto* dialog = new Gtk::FontChooserDialog("Standard Font");
    if (parent)
        dialog->set_transient_for(*parent);
    dialog->set_modal(true);
    if (current) {
        Pango::FontDescription description;
        description.set_family(current->familyName);
        // Pango counts sizes in 1/1024 of a point: 12.5 points become 12800. A size of zero or
        // less opens the dialog at 12 points.
        description.set_size(static_cast<int>(std::lround((current->pointSize > 0 ? current->pointSize : 12) * PANGO_SCALE)));
        dialog->set_font_desc(description);
    }
    // The callback is captured by copy, as it runs after this function has returned. Any response
    // but OK, such as closing the dialog, answers with none.
    dialog->signal_response().connect([dialog, answer](int response) {
        std::optional<KVFont> font;
        if (response == Gtk::RESPONSE_OK) {
            Pango::FontDescription description = dialog->get_font_desc();
            if (!description.get_family().empty())
                font = KVFont { description.get_family(), description.get_size() > 0 ? description.get_size() / double(PANGO_SCALE) : 12 };
        }
        // Deleted after this handler returns, as the toolkit expects of a dialog in its own answer.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
        answer(font);
    });
    dialog->show();
}

} // namespace

KVAppearenceViewController::KVAppearenceViewController(const KVPreferencesContext& context)
    : m_context(context)
    , m_fontChooser(desktopFontChooser)
{
}

KVAppearenceViewController::~KVAppearenceViewController() = default;

Gtk::Widget& KVAppearenceViewController::view()
{
    if (!m_built) {
        m_built = true;
        // loadValues() needs m_color, the rows of the lists and the slider's range, which build()
        // sets up, so it has to come second.
        build();
        loadValues();
    }
    return m_grid;
}

// The first window in the application's list, or null when there is none, so callers have to
// check. It need not be the one in front.
KVMainWindowController* KVAppearenceViewController::firstWindow()
{
    const auto& controllers = m_context.application.mainWindowControllers();
    return controllers.empty() ? nullptr : controllers.front();
}

void KVAppearenceViewController::build()
{
    // Made here and not in the constructor, so colorControl() may be called only after view().
    m_color = std::make_unique<KVWindowColorControl>(m_context, KVWindowColorControl::Options { .followsPageColor = true });
    m_grid.set_row_spacing(6);
    m_grid.set_column_spacing(12);
    m_grid.set_border_width(18);
    int row = 0;
    // A null label leaves the first column empty, which puts the control under the one before as
    // part of the same group.
    auto addRow = [this, &row](Gtk::Label* label, Gtk::Widget& control, bool fill = false) {
        if (label) {
            label->set_halign(Gtk::ALIGN_END);
            m_grid.attach(*label, 0, row);
        }
        control.set_halign(fill ? Gtk::ALIGN_FILL : Gtk::ALIGN_START);
        control.set_hexpand(fill);
        m_grid.attach(control, 1, row);
        ++row;
    };
    m_opacity.set_range(0, 100);
    m_opacity.set_increments(1, 10);
    m_opacity.set_digits(0);
    m_opacity.set_value_pos(Gtk::POS_RIGHT);
    m_opacity.set_size_request(240, -1);
    addRow(&m_opacityLabel, m_opacity, true);
    // The row order has to agree with the indexes of KVWindowLevelChoice, which translates both
    // ways.
    m_level.append("Above other windows");
    m_level.append("Normal");
    m_level.append("Below other windows");
    addRow(&m_levelLabel, m_level);
    m_shadow.append("With shadow");
    m_shadow.append("Without shadow");
    addRow(&m_shadowLabel, m_shadow);
    auto* fontBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    m_fontName.set_ellipsize(Pango::ELLIPSIZE_END);
    m_fontName.set_max_width_chars(24);
    m_fontName.set_width_chars(16);
    m_fontName.set_xalign(0);
    fontBox->pack_start(m_fontName, Gtk::PACK_EXPAND_WIDGET);
    fontBox->pack_start(m_selectFont, Gtk::PACK_SHRINK);
    fontBox->pack_start(m_resetFont, Gtk::PACK_SHRINK);
    addRow(&m_fontLabel, *fontBox, true);
    // The row number itself is stored as the setting (0, 1 or 2), so a new order would change the
    // meaning of values already stored.
    m_appearance.append("System");
    m_appearance.append("Light");
    m_appearance.append("Dark");
    addRow(&m_appearanceLabel, m_appearance);
    addRow(&m_colorLabel, *m_color);
    addRow(&m_titleLabel, m_hideTitle);
    addRow(nullptr, m_hideTitleIcon);
    addRow(nullptr, m_hideTitlebar);
    addRow(&m_toolbarLabel, m_hideToolbarButton);
    addRow(&m_tabsLabel, m_tabCloseOnRight);

    auto& settings = m_context.stores.settings;
    m_opacity.signal_value_changed().connect([this, &settings] {
        if (m_loading)
            return;
        // The slider works in percent and the store in fractions: 84.6 is rounded to 85 and stored
        // as 0.85.
        double value = std::round(m_opacity.get_value());
        if (auto* first = firstWindow())
            first->window().set_opacity(value / 100);
        settings.setWindowOpacity(value / 100);
        settings.saveSettings();
    });
    m_level.signal_changed().connect([this] {
        if (m_loading || m_level.get_active_row_number() < 0)
            return;
        m_windowLevel = KVWindowLevelChoice::levelForIndex(m_level.get_active_row_number());
        // Both hints are set on every change, so one left from the former level is overwritten.
        if (auto* first = firstWindow()) {
            first->window().set_keep_above(KVWindowLevel::keepsAbove(m_windowLevel));
            first->window().set_keep_below(KVWindowLevel::keepsBelow(m_windowLevel));
        }
    });
    m_selectFont.signal_clicked().connect([this, &settings] {
        // get_toplevel() gives the grid itself while it is in no window; the cast then yields
        // null, and the dialog opens without a parent. The answer comes after the click has been
        // handled, and the pane has to exist until then.
        m_fontChooser(dynamic_cast<Gtk::Window*>(m_grid.get_toplevel()), settings.standardFont(), [this, &settings](std::optional<KVFont> font) {
            // No font here means a cancel and keeps the current one; the reset button is what
            // stores none.
            if (!font)
                return;
            settings.setStandardFont(font);
            showFont(font);
            KVNotificationCenter::defaultCenter().post(KVBroadcasts::refreshFont, { font });
        });
    });
    m_resetFont.signal_clicked().connect([this, &settings] {
        settings.setStandardFont(std::nullopt);
        showFont(std::nullopt);
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::refreshFont, { std::nullopt });
    });
    m_appearance.signal_changed().connect([this, &settings] {
        // The row is -1 when nothing is selected, which the cast below would turn into a huge
        // unsigned value.
        if (m_loading || m_appearance.get_active_row_number() < 0)
            return;
        unsigned appearance = static_cast<unsigned>(m_appearance.get_active_row_number());
        settings.setAppearance(appearance);
        // When the appearance gives no preference, the application's own value is dropped and the
        // desktop's setting applies again.
        auto toolkit = Gtk::Settings::get_default();
        if (auto dark = KVThemeVariant::preferDarkForAppearance(appearance))
            toolkit->property_gtk_application_prefer_dark_theme() = *dark;
        else
            gtk_settings_reset_property(toolkit->gobj(), "gtk-application-prefer-dark-theme");
    });
    struct Titlebar {
        Gtk::CheckButton& box;
        void (KVSettingsManager::*set)(bool);
    };
    for (const Titlebar& entry : { Titlebar { m_hideTitle, &KVSettingsManager::setHideTitle },
                                   Titlebar { m_hideTitleIcon, &KVSettingsManager::setHideTitleIcon },
                                   Titlebar { m_hideTitlebar, &KVSettingsManager::setHideTitlebar } }) {
        // The entries are temporaries of this loop, so the handler keeps copies of the box pointer
        // and the setter, not a reference to the entry.
        Gtk::CheckButton* box = &entry.box;
        auto set = entry.set;
        box->signal_toggled().connect([this, &settings, box, set] {
            if (m_loading)
                return;
            (settings.*set)(box->get_active());
            titlebarChanged();
        });
    }
    m_hideToolbarButton.signal_toggled().connect([this, &settings] {
        if (m_loading)
            return;
        settings.setHideToolbarButton(m_hideToolbarButton.get_active());
        settings.saveSettings();
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::showHideToolbarButton, { m_hideToolbarButton.get_active() });
    });
    m_tabCloseOnRight.signal_toggled().connect([this, &settings] {
        if (m_loading)
            return;
        settings.setTabCloseIconOnRightSide(m_tabCloseOnRight.get_active());
        settings.saveSettings();
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::tabCloseIconPlacementChanged);
    });
    m_grid.show_all();
}

// Runs after the setter of any of the three title bar boxes. The broadcast carries the
// hide-title-bar setting even when it was the title or the icon that changed.
void KVAppearenceViewController::titlebarChanged()
{
    auto& settings = m_context.stores.settings;
    settings.saveSettings();
    if (auto* front = m_context.application.getTopMainController())
        front->updateWindowTitlebar();
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::titlebarVisibilityChange, { settings.hideTitlebar() });
}

void KVAppearenceViewController::loadValues()
{
    auto& settings = m_context.stores.settings;
    // Setting the controls fires their change handlers; without the flag, filling the pane would
    // write settings and post broadcasts.
    m_loading = true;
    m_opacity.set_value(settings.windowOpacity() * 100);
    m_windowLevel = settings.windowLevel();
    m_level.set_active(KVWindowLevelChoice::indexForLevel(m_windowLevel));
    m_shadow.set_active(settings.windowShadow() ? 0 : 1);
    showFont(settings.standardFont());
    unsigned appearance = settings.appearance();
    // A stored value of 3 or more shows as row 0, and the setting itself stays as it is.
    m_appearance.set_active(appearance < 3 ? static_cast<int>(appearance) : 0);
    m_color->showStoredColor();
    m_hideTitle.set_active(settings.hideTitle());
    m_hideTitleIcon.set_active(settings.hideTitleIcon());
    m_hideTitlebar.set_active(settings.hideTitlebar());
    m_hideToolbarButton.set_active(settings.hideToolbarButton());
    m_tabCloseOnRight.set_active(settings.tabCloseIconOnRightSide());
    m_loading = false;
}

void KVAppearenceViewController::showFont(const std::optional<KVFont>& font)
{
    if (!font) {
        m_fontName.set_text("");
        Pango::AttrList none;
        m_fontName.set_attributes(none);
        return;
    }
    m_fontName.set_text(font->familyName);
    Pango::FontDescription description;
    description.set_family(font->familyName);
    description.set_size(static_cast<int>(fontNamePoints * PANGO_SCALE));
    Pango::AttrList attributes;
    auto attribute = Pango::Attribute::create_attr_font_desc(description);
    attributes.insert(attribute);
    m_fontName.set_attributes(attributes);
}

void KVAppearenceViewController::viewWillDisappear()
{
    // Without this check, a pane that was never shown would store the slider's initial value over
    // the saved opacity.
    if (!m_built)
        return;
    auto& settings = m_context.stores.settings;
    settings.setWindowOpacity(std::round(m_opacity.get_value()) / 100);
    // Linux gives no way to read a window's layer or shadow back: the level is the one last
    // chosen here (or stored), and the window manager draws the shadow as it likes, so the choice
    // in the list is what is kept.
    settings.setWindowLevel(m_windowLevel);
    // Row 0 is the entry with a shadow, as in loadValues(); a list without a selection reports -1
    // and counts as no shadow.
    settings.setWindowShadow(m_shadow.get_active_row_number() == 0);
    settings.saveSettings();
}
