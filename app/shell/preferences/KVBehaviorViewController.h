#pragma once

#include "logic/base/KVNotificationCenter.h"
#include "logic/preferences/KVDeleteKeyCheckbox.h"
#include "shell/preferences/KVIntegerValueField.h"
#include "shell/preferences/KVPreferencePane.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/radiobutton.h>
#include <memory>

class KVBehaviorManager;
class KVSettingsManager;
class KVUserDefaults;

// The behaviour pane: how windows, tabs and links behave, the refresh interval, the Delete key and
// spelling. Each control writes its setting when the user changes it.
class KVBehaviorViewController : public KVPreferencePane {
public:
    // The pane's controls, there once the view is made.
    struct Controls {
        Gtk::Grid grid;
        Gtk::RadioButton closeApplication;
        Gtk::RadioButton hideApplication;
        Gtk::ComboBoxText spaces;
        Gtk::CheckButton openTabInsteadWindow;
        Gtk::CheckButton openInBackground;
        Gtk::CheckButton newTabOpensHome;
        Gtk::CheckButton autoRefresh;
        Gtk::CheckButton autoFill;
        Gtk::CheckButton restoreWindows;
        Gtk::CheckButton warnCloseWindows;
        Gtk::RadioButton openLinksInNewWindow;
        Gtk::RadioButton openLinksInNewTab;
        Gtk::RadioButton openLinksInCurrentTab;
        // Never shown: it holds the group's choice when the setting names none of the three.
        Gtk::RadioButton openLinksNowhere;
        Gtk::Entry refreshInterval;
        Gtk::CheckButton openAllLinksInCurrentTab;
        Gtk::CheckButton deleteKey;
        Gtk::CheckButton spelling;
    };

    KVBehaviorViewController(KVBehaviorManager& behavior, KVSettingsManager& settings, KVUserDefaults& defaults);
    // The behaviour settings are saved when the pane goes away.
    ~KVBehaviorViewController() override;

    std::string title() const override { return "Behaviour"; }
    Gtk::Widget& view() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    Controls& controls();

private:
    void build();
    void load();
    void connect();
    void showDeleteKey(const KVDeleteKeyCheckbox::Appearance& shown);
    void deleteKeyClicked();
    void spellingClicked();
    void openLinksChosen(unsigned value, Gtk::RadioButton& button);

    KVBehaviorManager& m_behavior;
    KVSettingsManager& m_settings;
    KVUserDefaults& m_defaults;
    std::unique_ptr<Controls> m_controls;
    std::unique_ptr<KVIntegerValueField> m_refreshField;
    KVNotificationCenter::Observation m_javaScriptObservation;
    KVDeleteKeyCheckbox::State m_deleteKeyState = KVDeleteKeyCheckbox::State::off;
    double m_intervalOnAppear = 0;
    // Set while the pane itself puts values into its controls, so they are not taken as the user's.
    bool m_updating = false;
};
