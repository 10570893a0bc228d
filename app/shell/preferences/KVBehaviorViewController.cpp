/*
 * Shows the behaviour settings in a grid and writes the user's changes back to the behaviour
 * manager and the settings manager. The first call of view() makes the controls, lays them out,
 * fills them from the stores and only then connects the handlers. Later changes made by the pane
 * itself are hidden from the handlers by m_updating. The Delete key and spelling boxes do not take
 * their next value from the click, but work it out and are then set to match. Behaviour settings
 * are saved when the pane disappears or is destroyed.
 */
#include "shell/preferences/KVBehaviorViewController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/preferences/KVIntegerValueFormatter.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <cstdio>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace {

constexpr const char* spellCheckingDefaultsKey = "WebContinuousSpellCheckingEnabled";

Gtk::Label* sectionLabel(const char* text, Gtk::Widget& controls)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_halign(Gtk::ALIGN_END);
    // Beside a list of choices the label lines up with the first; beside one field, with the field.
    bool list = dynamic_cast<Gtk::Box*>(&controls) && static_cast<Gtk::Box&>(controls).get_orientation() == Gtk::ORIENTATION_VERTICAL;
    label->set_valign(list ? Gtk::ALIGN_START : Gtk::ALIGN_CENTER);
    if (list)
        label->set_margin_top(2);
    return label;
}

Gtk::Box* column(std::initializer_list<Gtk::Widget*> widgets)
{
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    for (auto* widget : widgets)
        box->pack_start(*widget, Gtk::PACK_SHRINK);
    return box;
}

std::string intervalText(double interval)
{
    // Large enough for the biggest double, which takes 309 digits in this format. The text has no
    // decimals: 90.4 gives "90".
    char text[400];
    std::snprintf(text, sizeof text, "%0.0f", interval);
    return text;
}

}

KVBehaviorViewController::KVBehaviorViewController(KVBehaviorManager& behavior, KVSettingsManager& settings, KVUserDefaults& defaults)
    : m_behavior(behavior)
    , m_settings(settings)
    , m_defaults(defaults)
{
}

// Saves even if the view was never made, so the behaviour manager has to outlive the pane.
KVBehaviorViewController::~KVBehaviorViewController()
{
    m_behavior.save();
}

Gtk::Widget& KVBehaviorViewController::view()
{
    if (!m_controls) {
        // build(), load() and connect() reach the controls through m_controls, so it is set first.
        // With connect() last, the values set by load() reach no handler.
        m_controls = std::make_unique<Controls>();
        build();
        load();
        connect();
    }
    return m_controls->grid;
}

// Makes the view if need be, so the reference is valid even before the pane is shown.
KVBehaviorViewController::Controls& KVBehaviorViewController::controls()
{
    view();
    return *m_controls;
}

void KVBehaviorViewController::build()
{
    Controls& c = *m_controls;
    c.closeApplication.set_label("Quit the application");
    c.hideApplication.set_label("Hide the application");
    c.hideApplication.join_group(c.closeApplication);
    c.spaces.append("Open windows where they were left");
    c.spaces.append("Open windows at the default size");
    c.openTabInsteadWindow.set_label("Open windows from pages as tabs");
    c.openInBackground.set_label("Open them in the background");
    // It qualifies the line above it.
    c.openInBackground.set_margin_start(24);
    c.newTabOpensHome.set_label("New tabs open the home page");
    c.autoRefresh.set_label("Reload the menu-bar page each time it is shown");
    c.autoFill.set_label("Fill in and offer to save passwords");
    c.restoreWindows.set_label("Restore windows and tabs at start");
    c.warnCloseWindows.set_label("Warn before quitting with several windows");
    c.openLinksInNewWindow.set_label("A new window");
    c.openLinksInNewTab.set_label("A new tab");
    c.openLinksInCurrentTab.set_label("The current tab");
    c.openLinksInNewTab.join_group(c.openLinksInNewWindow);
    c.openLinksInCurrentTab.join_group(c.openLinksInNewWindow);
    c.openLinksNowhere.join_group(c.openLinksInNewWindow);
    // A show_all() on a parent would otherwise reveal this button, which is packed in the same
    // column as the three choices.
    c.openLinksNowhere.set_no_show_all(true);
    c.refreshInterval.set_width_chars(8);
    c.refreshInterval.set_hexpand(false);
    c.refreshInterval.set_halign(Gtk::ALIGN_START);
    c.openAllLinksInCurrentTab.set_label("Open all links in the current tab");
    c.spelling.set_label("Check spelling and grammar while typing");

    auto* interval = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    interval->pack_start(c.refreshInterval, Gtk::PACK_SHRINK);
    auto* seconds = Gtk::make_managed<Gtk::Label>("seconds (0: never)");
    seconds->get_style_context()->add_class("dim-label");
    interval->pack_start(*seconds, Gtk::PACK_SHRINK);

    c.grid.set_row_spacing(14);
    c.grid.set_column_spacing(12);
    setPaneMargins(c.grid);
    int row = 0;
    auto add = [&](const char* text, Gtk::Widget* controls) {
        c.grid.attach(*sectionLabel(text, *controls), 0, row);
        c.grid.attach(*controls, 1, row);
        ++row;
    };
    add("When the last window closes:", column({ &c.closeApplication, &c.hideApplication }));
    c.spaces.set_halign(Gtk::ALIGN_START);
    add("New windows:", &c.spaces);
    add("Windows and tabs:", column({ &c.openTabInsteadWindow, &c.openInBackground, &c.newTabOpensHome, &c.restoreWindows,
                                      &c.warnCloseWindows }));
    add("Links from other programs:",
        column({ &c.openLinksInNewWindow, &c.openLinksInNewTab, &c.openLinksInCurrentTab, &c.openLinksNowhere }));
    add("Pages:", column({ &c.openAllLinksInCurrentTab, &c.deleteKey, &c.spelling, &c.autoRefresh, &c.autoFill }));
    add("Reload pages every:", interval);
}

void KVBehaviorViewController::load()
{
    Controls& c = *m_controls;
    m_updating = true;
    (m_behavior.closeApplication() ? c.closeApplication : c.hideApplication).set_active(true);
    // Row 0 is false and row 1 is true; the handler in connect() reads the rows the same way.
    c.spaces.set_active(m_behavior.windowAllSpace() ? 1 : 0);
    c.openTabInsteadWindow.set_active(m_behavior.openTabInsteadWindow());
    c.openInBackground.set_active(m_behavior.openOtherAppInBackground());
    c.newTabOpensHome.set_active(m_behavior.openDefaultLinkInNewTab());
    c.autoRefresh.set_active(m_behavior.autoRefreshTheViewOnLoad());
    c.autoFill.set_active(m_behavior.autoFillandSavePassword());
    c.restoreWindows.set_active(m_behavior.restoreWindowsAndTabs());
    c.warnCloseWindows.set_active(m_behavior.warnCloseWindows());
    // The index in this array is the stored value, and connect() writes the same numbers. A value
    // of 3 or more, say 5, selects the hidden button, so that none of the three looks chosen.
    Gtk::RadioButton* openLinks[] = { &c.openLinksInNewWindow, &c.openLinksInNewTab, &c.openLinksInCurrentTab };
    unsigned where = m_behavior.openLinksIn();
    (where < 3 ? *openLinks[where] : c.openLinksNowhere).set_active(true);
    c.refreshInterval.set_text(intervalText(m_settings.refreshTimeInterval()));
    c.openAllLinksInCurrentTab.set_active(m_behavior.openAllLinksInCurrentTab());
    c.spelling.set_active(m_behavior.grammerAndSpellCheckEnabled());
    m_updating = false;
    // Comes after the flag is cleared: showDeleteKey() sets and clears m_updating itself and would
    // end the guard early if called before.
    showDeleteKey(KVDeleteKeyCheckbox::appearance(m_behavior.dontSendToPreviousPageOnDelete(), m_settings.enableJavaScript()));
}

void KVBehaviorViewController::connect()
{
    Controls& c = *m_controls;
    auto onToggle = [this](Gtk::ToggleButton& button, auto apply) {
        button.signal_toggled().connect([this, &button, apply] {
            if (!m_updating)
                apply(button.get_active());
        });
    };
    // One handler serves both radio buttons: choosing to hide the application turns this one off,
    // and false is written.
    onToggle(c.closeApplication, [this](bool on) { m_behavior.setCloseApplication(on); });
    c.spaces.signal_changed().connect([this] {
        if (!m_updating)
            m_behavior.setWindowAllSpace(m_controls->spaces.get_active_row_number() != 0);
    });
    onToggle(c.openTabInsteadWindow, [this](bool on) { m_behavior.setOpenTabInsteadWindow(on); });
    onToggle(c.openInBackground, [this](bool on) { m_behavior.setOpenOtherAppInBackground(on); });
    onToggle(c.newTabOpensHome, [this](bool on) { m_behavior.setOpenDefaultLinkInNewTab(on); });
    onToggle(c.autoRefresh, [this](bool on) { m_behavior.setAutoRefreshTheViewOnLoad(on); });
    onToggle(c.autoFill, [this](bool on) { m_behavior.setAutoFillandSavePassword(on); });
    onToggle(c.restoreWindows, [this](bool on) { m_behavior.setRestoreWindowsAndTabs(on); });
    onToggle(c.warnCloseWindows, [this](bool on) { m_behavior.setWarnCloseWindows(on); });
    // A new choice toggles two buttons, the one let go and the one taken, and only the one turned
    // on writes: going from a new window to a new tab stores 1 and nothing else. The hidden button
    // has no handler, so its choice is never written back.
    onToggle(c.openLinksInNewWindow, [this](bool on) { if (on) m_behavior.setOpenLinksIn(0); });
    onToggle(c.openLinksInNewTab, [this](bool on) { if (on) m_behavior.setOpenLinksIn(1); });
    onToggle(c.openLinksInCurrentTab, [this](bool on) { if (on) m_behavior.setOpenLinksIn(2); });
    // Announced and saved at once, where the plain toggles leave the save to viewWillDisappear()
    // or the destructor.
    onToggle(c.openAllLinksInCurrentTab, [this](bool on) {
        m_behavior.setOpenAllLinksInCurrentTab(on);
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::openAllLinksInCurrentTab,
                                                   { m_behavior.openAllLinksInCurrentTab() });
        m_behavior.save();
    });
    c.deleteKey.signal_toggled().connect([this] {
        if (!m_updating)
            deleteKeyClicked();
    });
    c.spelling.signal_toggled().connect([this] {
        if (!m_updating)
            spellingClicked();
    });

    // Declared after m_controls in the class, so it is destroyed before the entry it was given.
    m_refreshField = std::make_unique<KVIntegerValueField>(c.refreshInterval);
    // Runs whenever the text changes, so the setting follows while the user types; the save and
    // the broadcast wait for viewWillDisappear().
    c.refreshInterval.signal_changed().connect([this] {
        if (!m_updating)
            m_settings.setRefreshTimeInterval(KVIntegerValueFormatter::numberValue(m_controls->refreshInterval.get_text().raw()));
    });

    // The Delete key box depends on the JavaScript switch too, so its title and state are worked
    // out anew when that changes elsewhere.
    m_javaScriptObservation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::enableJavaScript, [this](const KVSettingSwitch&) {
        showDeleteKey(KVDeleteKeyCheckbox::appearance(m_behavior.dontSendToPreviousPageOnDelete(), m_settings.enableJavaScript()));
    });
}

// In the mixed state the box is drawn as inconsistent and is not active, so the box alone cannot
// tell mixed from off by get_active(). m_deleteKeyState remembers which it was, for the next click
// to start from.
void KVBehaviorViewController::showDeleteKey(const KVDeleteKeyCheckbox::Appearance& shown)
{
    Gtk::CheckButton& box = m_controls->deleteKey;
    m_updating = true;
    box.set_label(shown.title);
    box.set_inconsistent(shown.state == KVDeleteKeyCheckbox::State::mixed);
    box.set_active(shown.state == KVDeleteKeyCheckbox::State::on);
    m_updating = false;
    m_deleteKeyState = shown.state;
}

void KVBehaviorViewController::deleteKeyClicked()
{
    // GTK has already flipped the box by now, so the next value comes from the remembered state
    // and not from the box.
    bool value = KVDeleteKeyCheckbox::valueAfterClick(m_deleteKeyState);
    m_behavior.setDontSendToPreviousPageOnDelete(value);
    showDeleteKey({ KVDeleteKeyCheckbox::plainTitle, value ? KVDeleteKeyCheckbox::State::on : KVDeleteKeyCheckbox::State::off });
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::dontSendToPreviousPageOnDelete, { value });
    m_behavior.save();
}

// GTK has flipped the box before this runs, so it is set again to the value worked out: with the
// default on, it ends up off, whatever the click showed. m_updating keeps that from counting as a
// second click.
void KVBehaviorViewController::spellingClicked()
{
    // The user default decides, not the checkbox: two clicks always bring the default back.
    bool value = !m_defaults.boolForKey(spellCheckingDefaultsKey);
    m_behavior.setAutoCorrect(value);
    m_updating = true;
    m_controls->spelling.set_active(value);
    m_updating = false;
}

void KVBehaviorViewController::viewWillAppear()
{
    m_intervalOnAppear = m_settings.refreshTimeInterval();
}

void KVBehaviorViewController::viewWillDisappear()
{
    // Only the values at appearing and disappearing are compared: 30 changed to 45 and back to 30
    // announces nothing.
    if (m_settings.refreshTimeInterval() != m_intervalOnAppear) {
        // The interval is the only site setting this pane writes; it is kept before the pages hear of it.
        m_settings.saveSettings();
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::refreshTimeIntervalChange);
    }
    // Saved here as well as when the pane goes away: the window lives as long as the application,
    // and a crash must not lose what the user set.
    m_behavior.save();
}
