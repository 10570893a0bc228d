/*
 * Builds the settings pane the first time its view is asked for, fills the controls from the
 * settings store and writes the user's changes back to it. The constructor sets up what must work
 * even for a pane never shown: the two choosers and the listener for the Delete key broadcast.
 * view() runs build() and then loadValues(), so the handlers are already connected while values
 * are being filled in; m_loading tells the changed and toggled handlers that the code, not the
 * user, is moving a control. viewWillDisappear() takes the home page text a last time and saves
 * the store.
 */
#include "shell/preferences/KVGeneralSettingsViewController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVTarvoManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVApplicationIcon.h"
#include "shell/KVGlobalShortcut.h"
#include "shell/preferences/KVPreferencesAlert.h"
#include "shell/preferences/KVShortcutRecorder.h"

#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>
#include <gtkmm/box.h>

namespace {

// Side in pixels of the square the icon preview is scaled to.
constexpr int iconSide = 64;

// "~" at the start of a chosen path stands for the home folder.
std::string expandTilde(const std::string& path)
{
    // Just "~" alone or a leading "~/" is expanded; "~name/x" and a tilde further along come back
    // unchanged.
    if (path != "~" && path.rfind("~/", 0) != 0)
        return path;
    std::string expanded = Glib::get_home_dir();
    // Appending from index 1 drops the tilde but keeps the slash: with the home /home/u, "~/Down"
    // becomes "/home/u/Down". For "~" alone index 1 is the end of the text, so nothing is added.
    expanded.append(path, 1, std::string::npos);
    return expanded;
}

// Asks through the desktop's chooser; the dialog lives until it answers.
KVGeneralSettingsViewController::Chooser desktopChooser(Gtk::FileChooserAction action, const char* title,
                                                        std::vector<std::string> patterns)
{
    // The title is captured as a bare pointer and must outlive the returned function, which string
    // literals do.
    return [action, title, patterns](Gtk::Window* parent, std::function<void(std::optional<std::string>)> answer) {
        Glib::RefPtr<Gtk::FileChooserNative> chooser = Gtk::FileChooserNative::create(title, action, "OK", "Cancel");
        if (parent)
            chooser->set_transient_for(*parent);
        chooser->set_modal(true);
        chooser->set_select_multiple(false);
        if (action == Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER)
            chooser->set_create_folders(true);
        // No patterns means no filter, as for the folder chooser.
        if (!patterns.empty()) {
            auto filter = Gtk::FileFilter::create();
            filter->set_name("Images");
            for (const std::string& pattern : patterns)
                filter->add_pattern(pattern);
            chooser->add_filter(filter);
        }
        // The chooser keeps itself through its own handler until it answers.
        auto kept = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
        chooser->signal_response().connect([kept, answer](int response) {
            std::optional<std::string> path;
            // A response other than accept leaves the path unset, which the receivers take as a
            // cancelled choice.
            if (response == GTK_RESPONSE_ACCEPT)
                path = (*kept)->get_filename();
            // The handler owns the reference that keeps the dialog alive, so reset() breaks that
            // circle. The local reference holds the dialog until the handler returns; without it
            // the dialog could go in the middle of its own signal, taking the handler and `answer`
            // with it.
            auto keep = *kept;
            kept->reset();
            answer(path);
        });
        chooser->show();
    };
}

} // namespace

KVGeneralSettingsViewController::KVGeneralSettingsViewController(const KVPreferencesContext& context)
    : m_context(context)
    , m_folderChooser(desktopChooser(Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER, "Save Downloads To", {}))
    , m_iconChooser(desktopChooser(Gtk::FILE_CHOOSER_ACTION_OPEN, "Application Icon",
                                   { "*.jpg", "*.JPG", "*.gif", "*.GIF", "*.icns", "*.png", "*.PNG", "*.tiff", "*.TIFF" }))
    , m_iconPath(KVSettingsManager::iconPath())
{
    // Another pane asks for the Delete key to stay on the page, which needs JavaScript: switch it
    // on here, where that switch lives, whether or not this pane was ever shown.
    m_deleteKeyObservation = KVNotificationCenter::defaultCenter().addObserver(
        KVBroadcasts::dontSendToPreviousPageOnDelete, [this](const KVSettingValue& change) {
            // A broadcast that carries no value is ignored.
            if (change.value)
                dontSendToPreviousPageOnDelete(*change.value);
        });
}

// Defaulted here rather than in the header because deleting the recorder through its unique_ptr
// needs the complete type, which the header only forward-declares.
KVGeneralSettingsViewController::~KVGeneralSettingsViewController() = default;

// The store is read on the first call alone; later calls return the same grid as it stands.
Gtk::Widget& KVGeneralSettingsViewController::view()
{
    if (!m_built) {
        m_built = true;
        // loadValues() selects row 0 or 1 of the empty page list, and those rows exist only after
        // build() has appended them.
        build();
        loadValues();
    }
    return m_grid;
}

// Must run once: a second run would append the list items again and connect a second set of
// handlers, storing and posting each change twice.
void KVGeneralSettingsViewController::build()
{
    m_shortcut = std::make_unique<KVShortcutRecorder>(m_context.stores.defaults, KVGlobalShortcut::defaultsKey);
    m_grid.set_row_spacing(6);
    m_grid.set_column_spacing(12);
    m_grid.set_border_width(18);
    int row = 0;
    // `row` is held by reference and moves on with each call, so the order of the calls is the
    // order on the page. A null label leaves column 0 empty, which puts the control under the
    // section label above it.
    auto addRow = [this, &row](Gtk::Label* label, Gtk::Widget& control) {
        if (label) {
            label->set_halign(Gtk::ALIGN_END);
            label->set_valign(Gtk::ALIGN_BASELINE);
            m_grid.attach(*label, 0, row);
        }
        control.set_halign(Gtk::ALIGN_START);
        m_grid.attach(control, 1, row);
        ++row;
    };
    // The order carries the meaning: row 1 is stored as "open an empty page", and loadValues()
    // selects by the same numbers.
    m_emptyPage.append("With the home page");
    m_emptyPage.append("With an empty page");
    addRow(&m_emptyPageLabel, m_emptyPage);
    m_homePage.set_width_chars(36);
    addRow(&m_homePageLabel, m_homePage);
    addRow(&m_shortcutLabel, *m_shortcut);
    addRow(&m_downloadsLabel, m_downloads);
    addRow(nullptr, m_alwaysPrompt);
    addRow(&m_cookiesLabel, m_cookiesAll);
    addRow(nullptr, m_cookiesNone);
    addRow(nullptr, m_cookiesMain);
    addRow(&m_contentLabel, m_hideProgressBar);
    for (Gtk::CheckButton* box : { &m_enableJavaScript, &m_enablePlugins, &m_blockPopupWindow, &m_blockAds })
        addRow(nullptr, *box);
    addRow(&m_tabsLabel, m_selectNewTab);
    addRow(nullptr, m_returnToPrior);
    addRow(nullptr, m_confirmCloseTabs);
    auto* iconBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    iconBox->pack_start(m_icon, Gtk::PACK_SHRINK);
    m_changeIcon.set_valign(Gtk::ALIGN_CENTER);
    iconBox->pack_start(m_changeIcon, Gtk::PACK_SHRINK);
    addRow(&m_iconLabel, *iconBox);
    // Section labels sit on the first line of their group.
    for (Gtk::Label* label : { &m_cookiesLabel, &m_contentLabel, &m_tabsLabel })
        label->set_valign(Gtk::ALIGN_CENTER);
    m_iconLabel.set_valign(Gtk::ALIGN_CENTER);

    if (KVTarvoManager::enterpriseBuild()) {
        // An enterprise build fixes its home page and icon.
        for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*> { &m_homePageLabel, &m_homePage, &m_iconLabel, iconBox }) {
            // Hiding alone would not last, since the show_all() at the end of this method would
            // bring the widgets back; this setting makes it pass them over.
            widget->set_no_show_all(true);
            widget->hide();
        }
    }

    // The handlers below capture this reference, so the store has to outlive the controls.
    auto& settings = m_context.stores.settings;
    m_emptyPage.signal_changed().connect([this, &settings] {
        if (!m_loading)
            settings.setOpenEmptyPage(m_emptyPage.get_active_row_number() == 1);
    });
    m_homePage.signal_activate().connect([this, &settings] { settings.setUrl(m_homePage.get_text()); });
    m_homePage.signal_focus_out_event().connect([this, &settings](GdkEventFocus*) {
        // Leaving the field counts as finishing the edit, as Return does. False lets the toolkit
        // go on handling the focus event.
        settings.setUrl(m_homePage.get_text());
        return false;
    });
    m_downloads.signal_changed().connect([this] { folderListChanged(); });
    m_alwaysPrompt.signal_toggled().connect([this, &settings] {
        if (!m_loading)
            settings.setAlwaysPromptForSave(m_alwaysPrompt.get_active());
    });
    // The position in m_cookies is cast straight to the policy, so the array must keep the order
    // of the enum's values.
    for (unsigned policy = 0; policy < 3; ++policy)
        m_cookies[policy]->signal_toggled().connect([this, &settings, policy] {
            // The group switches the other two off; only the one switched on speaks.
            if (!m_loading && m_cookies[policy]->get_active())
                settings.setCookiesAllow(static_cast<KVSettingsManager::CookiePolicy>(policy));
        });
    // A switch whose change is both stored and posted: its box, the setter and the broadcast that
    // go together.
    struct Broadcasting {
        Gtk::CheckButton& box;
        void (KVSettingsManager::*set)(bool);
        const KVBroadcast<KVSettingSwitch>& broadcast;
    };
    for (const Broadcasting& entry : { Broadcasting { m_hideProgressBar, &KVSettingsManager::setHideProgressBar, KVBroadcasts::hideProgressBar },
                                       Broadcasting { m_enableJavaScript, &KVSettingsManager::setEnableJavaScript, KVBroadcasts::enableJavaScript },
                                       Broadcasting { m_enablePlugins, &KVSettingsManager::setEnablePlugins, KVBroadcasts::enablePlugins },
                                       Broadcasting { m_blockPopupWindow, &KVSettingsManager::setBlockPopupWindow, KVBroadcasts::blockPopupWindow },
                                       Broadcasting { m_blockAds, &KVSettingsManager::setBlockAds, KVBroadcasts::blockAds } }) {
        // The table lasts only as long as the loop, so the handler takes pointers to the box and
        // the broadcast themselves; a captured reference to `entry` would dangle by the first
        // click.
        Gtk::CheckButton* box = &entry.box;
        auto set = entry.set;
        const KVBroadcast<KVSettingSwitch>* broadcast = &entry.broadcast;
        box->signal_toggled().connect([this, &settings, box, set, broadcast] {
            if (m_loading)
                return;
            (settings.*set)(box->get_active());
            // Posted after the setter has run, so an observer that turns to the settings finds the
            // change already made there.
            KVNotificationCenter::defaultCenter().post(*broadcast, { box->get_active() });
        });
    }
    // A switch that is stored without a broadcast.
    struct Plain {
        Gtk::CheckButton& box;
        void (KVSettingsManager::*set)(bool);
    };
    for (const Plain& entry : { Plain { m_selectNewTab, &KVSettingsManager::setSelectNewTab },
                                Plain { m_returnToPrior, &KVSettingsManager::setReturnToPrior },
                                Plain { m_confirmCloseTabs, &KVSettingsManager::setConfirmColseTabs } }) {
        Gtk::CheckButton* box = &entry.box;
        auto set = entry.set;
        box->signal_toggled().connect([this, &settings, box, set] {
            if (!m_loading)
                (settings.*set)(box->get_active());
        });
    }
    m_changeIcon.signal_clicked().connect([this] { chooseIcon(); });
    m_grid.show_all();
}

// m_loading stays on throughout, because set_active() fires the same signals as a click; without
// it, opening the pane would write values back and post broadcasts for changes nobody made.
void KVGeneralSettingsViewController::loadValues()
{
    auto& settings = m_context.stores.settings;
    m_loading = true;
    m_emptyPage.set_active(settings.openEmptyPage() ? 1 : 0);
    m_homePage.set_text(settings.mainUrlText());
    m_downloadsFolder = settings.pathToDownloadsFolder();
    m_downloads.remove_all();
    // The list shows just the last part of the path: /home/u/Downloads reads as "Downloads". Row 1
    // is not a folder but the command that asks for one.
    m_downloads.append(Glib::path_get_basename(m_downloadsFolder));
    m_downloads.append("Other…");
    m_downloads.set_active(0);
    m_alwaysPrompt.set_active(settings.alwaysPromptForSave());
    unsigned policy = static_cast<unsigned>(settings.cookiesAllow());
    // A stored number beyond the three policies falls back to the first button: 2 selects the
    // third, 7 selects "Accept all". The group switches the others off.
    m_cookies[policy < 3 ? policy : 0]->set_active(true);
    m_hideProgressBar.set_active(settings.hideProgressBar());
    m_enableJavaScript.set_active(settings.enableJavaScript());
    m_enablePlugins.set_active(settings.enablePlugins());
    m_blockPopupWindow.set_active(settings.blockPopupWindow());
    m_blockAds.set_active(settings.blockAds());
    m_selectNewTab.set_active(settings.selectNewTab());
    m_returnToPrior.set_active(settings.returnToPrior());
    m_confirmCloseTabs.set_active(settings.confirmColseTabs());
    showIcon();
    m_loading = false;
}

void KVGeneralSettingsViewController::viewWillDisappear()
{
    // A pane never built has an empty home page field, and storing that would wipe out the saved
    // address.
    if (!m_built)
        return;
    auto& settings = m_context.stores.settings;
    // Picks up text typed but not yet ended by Return or by the field losing the focus.
    settings.setUrl(m_homePage.get_text());
    settings.saveSettings();
}

Gtk::Window* KVGeneralSettingsViewController::parentWindow()
{
    // Outside a window the topmost widget is not a window, so the cast gives null; the choosers
    // and the icon alert both allow for that.
    return dynamic_cast<Gtk::Window*>(m_grid.get_toplevel());
}

void KVGeneralSettingsViewController::folderListChanged()
{
    // Row 0 is the folder already in use, so picking it changes nothing.
    if (m_loading || m_downloads.get_active_row_number() != 1)
        return;
    // Item 0 comes back at once, whatever the answer, so the list never rests on the command.
    m_loading = true;
    m_downloads.set_active(0);
    m_loading = false;
    // The desktop's chooser answers later, from its response signal, so the pane must still exist
    // then. A cancelled or empty answer leaves the folder as it was.
    m_folderChooser(parentWindow(), [this](const std::optional<std::string>& path) {
        if (!path || path->empty())
            return;
        const std::string& chosen = *path;
        m_downloadsFolder = expandTilde(chosen);
        m_context.stores.settings.setPathToDownloadFolder(m_downloadsFolder);
        // Rebuilding the list fires its changed signal, which the flag silences; row 0 then
        // carries the new folder's name.
        m_loading = true;
        m_downloads.remove_all();
        m_downloads.append(Glib::path_get_basename(m_downloadsFolder));
        m_downloads.append("Other…");
        m_downloads.set_active(0);
        m_loading = false;
    });
}

void KVGeneralSettingsViewController::chooseIcon()
{
    m_iconChooser(parentWindow(), [this](std::optional<std::string> path) {
        if (path && !path->empty())
            useIconFile(*path);
    });
}

// Decoding, shape and saving are checked in that order, and each failure returns before
// showIcon(), so the preview changes only after an icon has been saved.
void KVGeneralSettingsViewController::useIconFile(const std::string& path)
{
    Gtk::Window* parent = parentWindow();
    // Without a window to attach an alert to, the refusal goes to the log.
    auto fail = [parent](const std::string& text) {
        if (parent)
            KVPreferencesAlert::show(*parent, text);
        else
            g_warning("the application icon was refused");
    };
    Glib::RefPtr<Gdk::Pixbuf> image;
    try {
        image = Gdk::Pixbuf::create_from_file(path);
    } catch (const Glib::Error& error) {
        fail(error.what());
        return;
    }
    // Width and height must match exactly: 512 by 512 passes, 512 by 511 does not.
    if (image->get_width() != image->get_height()) {
        fail("The image you provided is not square.");
        return;
    }
    KVError error;
    if (!KVApplicationIcon::saveIconError(image, m_iconPath, &error)) {
        fail(error.description);
        return;
    }
    // Reads the icon back from m_iconPath instead of using `image`, so the preview shows what was
    // really kept.
    showIcon();
}

// Falls back in steps: the icon file, then the first of the toolkit's default window icons, then a
// themed icon by name.
void KVGeneralSettingsViewController::showIcon()
{
    Glib::RefPtr<Gdk::Pixbuf> icon = KVApplicationIcon::loadIcon(m_iconPath);
    if (!icon && !Gtk::Window::get_default_icon_list().empty())
        icon = Gtk::Window::get_default_icon_list().front();
    // Scaling makes a new image, so the shared default icon is not altered.
    if (icon)
        m_icon.set(icon->scale_simple(iconSide, iconSide, Gdk::INTERP_BILINEAR));
    else
        m_icon.set_from_icon_name("application-x-executable", Gtk::ICON_SIZE_DIALOG);
}

void KVGeneralSettingsViewController::dontSendToPreviousPageOnDelete(bool value)
{
    auto& settings = m_context.stores.settings;
    // False never switches JavaScript off, and when it is on already nothing is stored or posted
    // again.
    if (!value || settings.enableJavaScript())
        return;
    settings.setEnableJavaScript(true);
    // A pane not yet built needs no update, since loadValues() will read the new setting. The flag
    // keeps the box's handler from storing and posting a second time.
    if (m_built) {
        m_loading = true;
        m_enableJavaScript.set_active(true);
        m_loading = false;
    }
    // Posted here because the silenced check box did not do it.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::enableJavaScript, { true });
}
