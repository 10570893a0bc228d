/*
 * Declares a settings pane whose controls are members and live as long as it does, while their
 * layout, handlers and values wait for the first call of view(). The settings store is the state
 * shared with the rest of the program: the controls are filled from it once and write to it
 * afterwards. The choosers and the icon path can be replaced from outside, so a caller can supply
 * answers without a desktop dialog.
 */
#pragma once

#include "logic/base/KVNotificationCenter.h"
#include "shell/preferences/KVPreferencePane.h"
#include "shell/preferences/KVPreferencesContext.h"

#include <functional>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>
#include <optional>
#include <string>

class KVShortcutRecorder;

// The general pane: the site's home page, the global shortcut, downloads, cookies, the content
// switches, tab behaviour and the application icon. Changes go to the site settings at once and
// are saved when the pane disappears.
class KVGeneralSettingsViewController : public KVPreferencePane {
public:
    // Asks the user for a file or folder and answers with its path, or none when cancelled. The
    // pane's own asks through the desktop's file chooser.
    using Chooser = std::function<void(Gtk::Window* parent, std::function<void(std::optional<std::string>)> answer)>;

    explicit KVGeneralSettingsViewController(const KVPreferencesContext& context);
    ~KVGeneralSettingsViewController() override;

    std::string title() const override { return "General"; }
    // Must be called before the controls mean anything: until then the lists are empty and no
    // handler is connected.
    Gtk::Widget& view() override;
    void viewWillDisappear() override;

    // Takes effect at the next "Other…", as the chooser is looked up when it is needed. It must
    // hold a function, for it is called without a check.
    void setFolderChooser(Chooser chooser) { m_folderChooser = std::move(chooser); }
    void setIconChooser(Chooser chooser) { m_iconChooser = std::move(chooser); }
    // Where the application icon is kept: the bundle's icon file unless told otherwise.
    void setIconPath(std::string path) { m_iconPath = std::move(path); }

    // The controls, for the window's tests.
    Gtk::ComboBoxText& emptyPageList() { return m_emptyPage; }
    Gtk::Entry& homePageField() { return m_homePage; }
    // Valid only once view() has run, because build() creates the recorder.
    KVShortcutRecorder& shortcutRecorder() { return *m_shortcut; }
    Gtk::ComboBoxText& downloadsFolderList() { return m_downloads; }
    Gtk::CheckButton& alwaysPromptForSaveCheckBox() { return m_alwaysPrompt; }
    // A number above 2 gives the first button, the same fallback as when the stored policy is
    // loaded.
    Gtk::RadioButton& cookiesRadio(unsigned policy) { return *m_cookies[policy < 3 ? policy : 0]; }
    Gtk::CheckButton& hideProgressBarCheckBox() { return m_hideProgressBar; }
    Gtk::CheckButton& enableJavaScriptCheckBox() { return m_enableJavaScript; }
    Gtk::CheckButton& enablePluginsCheckBox() { return m_enablePlugins; }
    Gtk::CheckButton& blockPopupWindowCheckBox() { return m_blockPopupWindow; }
    Gtk::CheckButton& blockAdsCheckBox() { return m_blockAds; }
    Gtk::CheckButton& selectNewTabCheckBox() { return m_selectNewTab; }
    Gtk::CheckButton& returnToPriorCheckBox() { return m_returnToPrior; }
    Gtk::CheckButton& confirmCloseTabsCheckBox() { return m_confirmCloseTabs; }
    Gtk::Button& changeIconButton() { return m_changeIcon; }
    Gtk::Image& iconImage() { return m_icon; }

private:
    void build();
    void loadValues();
    void folderListChanged();
    void chooseIcon();
    void useIconFile(const std::string& path);
    void showIcon();
    void dontSendToPreviousPageOnDelete(bool value);
    Gtk::Window* parentWindow();

    // Held by value, so the context passed to the constructor may be a temporary.
    KVPreferencesContext m_context;
    Chooser m_folderChooser, m_iconChooser;
    // Used both to load the preview and to save a chosen icon. Changing it does not redraw the
    // preview, so set it before view().
    std::string m_iconPath;
    // Turned on just before build(); while it is off, viewWillDisappear() stores nothing.
    bool m_built = false;
    // On while the code itself moves a control. It is a plain flag, not a counter: guarded
    // stretches must not nest, as the inner one would end the outer.
    bool m_loading = false;
    // The full path, of which the list shows only the last part.
    std::string m_downloadsFolder;
    Glib::RefPtr<Gtk::FileChooserNative> m_chooser;

    Gtk::Grid m_grid;
    Gtk::Label m_emptyPageLabel { "New windows open:" }, m_homePageLabel { "Home page:" }, m_shortcutLabel { "Global shortcut:" },
        m_downloadsLabel { "Save downloads to:" }, m_cookiesLabel { "Cookies:" }, m_contentLabel { "Web content:" },
        m_tabsLabel { "Tabs:" }, m_iconLabel { "Application icon:" };
    Gtk::ComboBoxText m_emptyPage;
    Gtk::Entry m_homePage;
    // Null until build() makes it.
    std::unique_ptr<KVShortcutRecorder> m_shortcut;
    Gtk::ComboBoxText m_downloads;
    Gtk::CheckButton m_alwaysPrompt { "Always ask where to save files" };
    // Declared ahead of the three radio buttons because members are initialised in order and each
    // button joins this group as it is constructed.
    Gtk::RadioButton::Group m_cookiesGroup;
    Gtk::RadioButton m_cookiesAll { m_cookiesGroup, "Accept all" }, m_cookiesNone { m_cookiesGroup, "Accept none" },
        m_cookiesMain { m_cookiesGroup, "Only from the site you visit" };
    // Indexed by the stored cookie policy: 0 accepts all, 1 none, 2 only the visited site.
    // Reordering it would change what a saved number means.
    Gtk::RadioButton* m_cookies[3] { &m_cookiesAll, &m_cookiesNone, &m_cookiesMain };
    Gtk::CheckButton m_hideProgressBar { "Hide the progress bar" }, m_enableJavaScript { "Enable JavaScript" },
        m_enablePlugins { "Enable plug-ins" }, m_blockPopupWindow { "Block pop-up windows" }, m_blockAds { "Block advertisements" },
        m_selectNewTab { "Select new tabs as they open" }, m_returnToPrior { "Return to the previous tab when one closes" },
        m_confirmCloseTabs { "Confirm before closing tabs" };
    Gtk::Image m_icon;
    Gtk::Button m_changeIcon { "Change…" };
    // Declared last and so destroyed first, before the controls its handler may touch.
    KVNotificationCenter::Observation m_deleteKeyObservation;
};
