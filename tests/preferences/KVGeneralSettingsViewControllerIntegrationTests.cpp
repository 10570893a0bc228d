/*
 * Drives the general preferences pane through its own widgets and checks three places: the live
 * settings, the broadcasts, and the settings as saved once the pane is told it will disappear. The
 * tests first put the shared settings into a known state and then build the pane, because its
 * controls take their starting values from there. Choosers that answer at once replace the file
 * dialogs, so most results can be checked on the next line; the error alert is awaited with the
 * main loop running. The shared settings, user defaults and notification center outlive a single
 * test, so starting values are set explicitly.
 */
#include "TestDisplay.h"
#include "TestPreferencePane.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVApplicationIcon.h"
#include "shell/KVGlobalShortcut.h"
#include "shell/preferences/KVGeneralSettingsViewController.h"
#include "shell/preferences/KVShortcutRecorder.h"

#include <gdk/gdkkeysyms.h>
#include <gdkmm/pixbuf.h>
#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;

namespace {

// The stored combination as key and modifiers, whichever way the toolkit spells them.
std::optional<std::pair<guint, unsigned>> storedCombination(KVUserDefaults& defaults)
{
    // No stored value gives nullopt, which keeps a cleared shortcut distinct from a string that
    // fails to parse: the parser reports such a string as key 0 with no modifiers.
    auto stored = defaults.stringForKey(KVGlobalShortcut::defaultsKey);
    if (!stored)
        return std::nullopt;
    guint keyval = 0;
    GdkModifierType mods {};
    gtk_accelerator_parse(stored->c_str(), &keyval, &mods);
    return std::pair { keyval, static_cast<unsigned>(mods) };
}

using GeneralPane = TestPreferencePane<KVGeneralSettingsViewController>;

// A chooser that answers at once, as the user would with the dialog: a path for OK, none for
// Cancel. It counts how often it was asked.
struct AnsweringChooser {
    std::optional<std::string> answer;
    int asked = 0;

    // The returned function keeps a pointer to this object. It therefore uses whatever answer
    // holds at the moment the pane asks, so a test can change the answer between clicks, and the
    // object has to outlive the last call.
    KVGeneralSettingsViewController::Chooser chooser()
    {
        return [this](Gtk::Window*, std::function<void(std::optional<std::string>)> reply) {
            ++asked;
            // The reply runs before the chooser returns, so the pane has handled the answer by the
            // time the triggering call comes back.
            reply(answer);
        };
    }
};

std::string writeImage(const std::string& folder, int width, int height)
{
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
    image->fill(0x3366ccff);
    // The size is part of the name, so images of different sizes can lie side by side in one
    // folder, such as icon-200x100.png and icon-64x64.png.
    std::string path = folder + "/icon-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
    image->save(path, "png");
    return path;
}

} // namespace

TEST(KVGeneralSettingsViewController, ContentSwitchesStoreTheirStateAnnounceItAndAreSavedOnDisappearing)
{
    struct Row {
        const char* name;
        // Pointers to member functions let one loop drive all the switches, each through its own
        // box, getter and setter.
        Gtk::CheckButton& (KVGeneralSettingsViewController::*box)();
        bool (KVSettingsManager::*get)() const;
        void (KVSettingsManager::*set)(bool);
        const KVBroadcast<KVSettingSwitch>& broadcast;
    };
    const Row rows[] = {
        { "hide progress bar", &KVGeneralSettingsViewController::hideProgressBarCheckBox, &KVSettingsManager::hideProgressBar,
          &KVSettingsManager::setHideProgressBar, KVBroadcasts::hideProgressBar },
        { "enable JavaScript", &KVGeneralSettingsViewController::enableJavaScriptCheckBox, &KVSettingsManager::enableJavaScript,
          &KVSettingsManager::setEnableJavaScript, KVBroadcasts::enableJavaScript },
        { "enable plug-ins", &KVGeneralSettingsViewController::enablePluginsCheckBox, &KVSettingsManager::enablePlugins,
          &KVSettingsManager::setEnablePlugins, KVBroadcasts::enablePlugins },
        { "block pop-ups", &KVGeneralSettingsViewController::blockPopupWindowCheckBox, &KVSettingsManager::blockPopupWindow,
          &KVSettingsManager::setBlockPopupWindow, KVBroadcasts::blockPopupWindow },
        { "block ads", &KVGeneralSettingsViewController::blockAdsCheckBox, &KVSettingsManager::blockAds, &KVSettingsManager::setBlockAds,
          KVBroadcasts::blockAds },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (KVSettingsManager::sharedManager().*row.set)(false);
        // Built after the shared setting was switched off, so the box starts unchecked and the
        // first set_active(true) below is a real change. Setting a check button to the state it
        // already has emits no signal.
        GeneralPane general;
        Gtk::CheckButton& box = (general.pane.*row.box)();
        EXPECT_FALSE(box.get_active());
        // Listening starts once the pane exists, so the log holds just the changes made through
        // the box.
        TestBroadcastLog<KVSettingSwitch> log(row.broadcast);
        box.set_active(true);
        EXPECT_TRUE((general.settings().*row.get)());
        // Off and on again: with the first switch this makes three changes, announced as true,
        // false, true. The last one leaves the setting on, the opposite of its starting value,
        // which makes the saved value worth checking.
        box.set_active(false);
        box.set_active(true);
        // Fatal on a wrong count, because the lines below index the log.
        ASSERT_EQ(log.received.size(), 3u);
        EXPECT_TRUE(log.received[0].on);
        EXPECT_FALSE(log.received[1].on);
        EXPECT_TRUE(log.received[2].on);
        // Leaving the pane is what saves, so the saved settings are read after this call.
        general.pane.viewWillDisappear();
        auto saved = GeneralPane::savedSettings();
        EXPECT_TRUE((saved.*row.get)());
        (KVSettingsManager::sharedManager().*row.set)(false);
    }
}

TEST(KVGeneralSettingsViewController, TabAndDownloadSwitchesStoreTheirStateWithoutAnnouncing)
{
    struct Row {
        const char* name;
        Gtk::CheckButton& (KVGeneralSettingsViewController::*box)();
        bool (KVSettingsManager::*get)() const;
        void (KVSettingsManager::*set)(bool);
    };
    const Row rows[] = {
        { "always ask where to save", &KVGeneralSettingsViewController::alwaysPromptForSaveCheckBox, &KVSettingsManager::alwaysPromptForSave,
          &KVSettingsManager::setAlwaysPromptForSave },
        { "select new tabs", &KVGeneralSettingsViewController::selectNewTabCheckBox, &KVSettingsManager::selectNewTab,
          &KVSettingsManager::setSelectNewTab },
        { "return to prior tab", &KVGeneralSettingsViewController::returnToPriorCheckBox, &KVSettingsManager::returnToPrior,
          &KVSettingsManager::setReturnToPrior },
        { "confirm closing", &KVGeneralSettingsViewController::confirmCloseTabsCheckBox, &KVSettingsManager::confirmColseTabs,
          &KVSettingsManager::setConfirmColseTabs },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (KVSettingsManager::sharedManager().*row.set)(true);
        // These switches start from true, the reverse of the test above, so the single change to
        // off shows both in the live settings and in the saved ones.
        GeneralPane general;
        Gtk::CheckButton& box = (general.pane.*row.box)();
        EXPECT_TRUE(box.get_active());
        box.set_active(false);
        EXPECT_FALSE((general.settings().*row.get)());
        general.pane.viewWillDisappear();
        EXPECT_FALSE((GeneralPane::savedSettings().*row.get)());
    }
}

TEST(KVGeneralSettingsViewController, TheCookieRadiosStoreTheirPolicyAndSwitchTheOthersOff)
{
    using Policy = KVSettingsManager::CookiePolicy;
    KVSettingsManager::sharedManager().setCookiesAllow(Policy::acceptNone);
    GeneralPane general;
    EXPECT_TRUE(general.pane.cookiesRadio(1).get_active());
    // Radio 1 is already active, so the order 2, 0, 1 makes every step a real change. The radio's
    // index is also the numeric value of its policy, which the cast below relies on.
    for (unsigned chosen : { 2u, 0u, 1u }) {
        SCOPED_TRACE(chosen);
        general.pane.cookiesRadio(chosen).set_active(true);
        EXPECT_EQ(general.settings().cookiesAllow(), static_cast<Policy>(chosen));
        // Exactly one of the three may be active. For chosen == 2, radios 0 and 1 must both read
        // false.
        for (unsigned other = 0; other < 3; ++other)
            EXPECT_EQ(general.pane.cookiesRadio(other).get_active(), other == chosen);
    }
    // The loop ended on radio 1, the policy the test began with. Moving to radio 2 first makes
    // sure the saved policy differs from the starting one.
    general.pane.cookiesRadio(2).set_active(true);
    general.pane.viewWillDisappear();
    EXPECT_EQ(GeneralPane::savedSettings().cookiesAllow(), Policy::acceptMainDocumentDomain);
}

TEST(KVGeneralSettingsViewController, TheEmptyPageListAndTheHomePageFieldTakeAnyText)
{
    KVSettingsManager::sharedManager().setOpenEmptyPage(false);
    KVSettingsManager::sharedManager().setUrl("example.org/start");
    GeneralPane general;
    // Row 0 stands for openEmptyPage being false and row 1 for true.
    EXPECT_EQ(general.pane.emptyPageList().get_active_row_number(), 0);
    EXPECT_EQ(general.pane.homePageField().get_text(), "example.org/start");
    general.pane.emptyPageList().set_active(1);
    EXPECT_TRUE(general.settings().openEmptyPage());

    // The field does not check for a URL: quotes, a lone asterisk and 10,000 characters have to
    // come back unchanged.
    const std::string texts[] = { "http://127.0.0.1/\"quoted\" 'page'", "*", std::string(10000, 'x') };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        general.pane.homePageField().set_text(text);
        // Activating the entry is what pressing Enter does, and it commits the text to the
        // settings at once.
        general.pane.homePageField().activate();
        EXPECT_EQ(general.settings().mainUrlText(), text);
    }
    // Typed but never confirmed: the pane going away keeps it all the same.
    general.pane.homePageField().set_text("http://127.0.0.2/typed");
    general.pane.viewWillDisappear();
    auto saved = GeneralPane::savedSettings();
    EXPECT_EQ(saved.mainUrlText(), "http://127.0.0.2/typed");
    EXPECT_TRUE(saved.openEmptyPage());
}

TEST(KVGeneralSettingsViewController, TheDownloadsFolderChangesOnlyWhenAFolderIsChosen)
{
    TestTemporaryHome home;
    std::string first = home.path() + "/First Folder";
    KVSettingsManager::sharedManager().setPathToDownloadFolder(first);
    GeneralPane general;
    Gtk::ComboBoxText& list = general.pane.downloadsFolderList();
    // The list shows the last part of the path, while the settings keep the whole path.
    EXPECT_EQ(list.get_active_text(), "First Folder");

    // With no answer set, the chooser replies as if it had been cancelled.
    AnsweringChooser chooser;
    general.pane.setFolderChooser(chooser.chooser());
    // Row 1 is the entry that opens the chooser. Whatever the answer, the list has to go back to
    // row 0; otherwise picking row 1 a second time would be no change and would not ask again.
    list.set_active(1);
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_EQ(list.get_active_row_number(), 0);
    EXPECT_EQ(list.get_active_text(), "First Folder");
    EXPECT_EQ(general.settings().pathToDownloadsFolder(), first);

    // The tilde is expanded before storing: "~/Chosen" becomes the home directory followed by
    // "/Chosen", and the list shows "Chosen".
    chooser.answer = "~/Chosen";
    list.set_active(1);
    EXPECT_EQ(chooser.asked, 2);
    EXPECT_EQ(list.get_active_row_number(), 0);
    EXPECT_EQ(list.get_active_text(), "Chosen");
    EXPECT_EQ(general.settings().pathToDownloadsFolder(), Glib::get_home_dir() + "/Chosen");
    general.pane.viewWillDisappear();
    EXPECT_EQ(GeneralPane::savedSettings().pathToDownloadsFolder(), Glib::get_home_dir() + "/Chosen");
}

TEST(KVGeneralSettingsViewController, ANonSquareIconIsRefusedWithTheMessageAndChangesNothing)
{
    TestTemporaryHome home;
    std::string iconPath = home.path() + "/AppIcon.icns";
    GeneralPane general;
    // The icon goes into the temporary home, where no such file exists yet, so the existence check
    // below tells whether the refused image was written.
    general.pane.setIconPath(iconPath);
    AnsweringChooser chooser;
    // Twice as wide as high, so it must be refused.
    chooser.answer = writeImage(home.path(), 200, 100);
    general.pane.setIconChooser(chooser.chooser());
    general.pane.changeIconButton().clicked();
    ASSERT_TRUE(testWaitUntilIterating([] { return testShownMessageDialog() != nullptr; }, 5s));
    Gtk::MessageDialog* alert = testShownMessageDialog();
    EXPECT_EQ(alert->property_text().get_value(), "Tarvo Error");
    EXPECT_EQ(alert->property_secondary_text().get_value(), "The image you provided is not square.");
    EXPECT_FALSE(Glib::file_test(iconPath, Glib::FILE_TEST_EXISTS));
    // The alert has to be gone before the next attempt, or the check that the square image raises
    // no alert would find this one.
    alert->response(0);
    ASSERT_TRUE(testWaitUntilIterating([] { return testShownMessageDialog() == nullptr; }, 5s));

    chooser.answer = writeImage(home.path(), 64, 64);
    general.pane.changeIconButton().clicked();
    EXPECT_EQ(testShownMessageDialog(), nullptr);
    auto written = KVApplicationIcon::loadIcon(iconPath);
    ASSERT_TRUE(written);
    // The source is 64 pixels wide, but the written icon is measured against
    // KVApplicationIcon::side, the one size icons are stored in.
    EXPECT_EQ(written->get_width(), KVApplicationIcon::side);
}

TEST(KVGeneralSettingsViewController, TheDeleteKeySettingSwitchesJavaScriptOnWhenItIsOff)
{
    struct Row {
        const char* name;
        bool javaScript;
        bool deleteKeyValue;
        bool javaScriptAfter;
        size_t announced;
    };
    // Just one case changes anything: the Delete key setting turned on while JavaScript is off.
    // Turning it off leaves JavaScript alone, and JavaScript that is already on is not announced
    // again.
    const Row rows[] = {
        { "JavaScript off, Delete key setting on", false, true, true, 1 },
        { "JavaScript off, Delete key setting off", false, false, false, 0 },
        { "JavaScript already on", true, true, true, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KVSettingsManager::sharedManager().setEnableJavaScript(row.javaScript);
        GeneralPane general;
        TestBroadcastLog<KVSettingSwitch> log(KVBroadcasts::enableJavaScript);
        // Posted straight to the notification center. The pane has to react within this call,
        // since the checks follow without a wait.
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::dontSendToPreviousPageOnDelete, { row.deleteKeyValue });
        EXPECT_EQ(general.settings().enableJavaScript(), row.javaScriptAfter);
        EXPECT_EQ(general.pane.enableJavaScriptCheckBox().get_active(), row.javaScriptAfter);
        ASSERT_EQ(log.received.size(), row.announced);
        // With nothing announced the log is empty and has no first entry to look at.
        if (row.announced) {
            EXPECT_TRUE(log.received[0].on);
        }
    }
    // The first row switched JavaScript on in the shared settings, so it is put back for the tests
    // that follow in the same process.
    KVSettingsManager::sharedManager().setEnableJavaScript(false);
}

TEST(KVGeneralSettingsViewController, TheShortcutRecorderWritesTheNextCombinationAndTheHotKeyFollows)
{
    KVUserDefaults& defaults = KVUserDefaults::standardUserDefaults();
    // Stored before the hot key registers, so that registering binds this combination.
    defaults.setObjectForKey(std::string("<Control><Alt>j"), KVGlobalShortcut::defaultsKey);
    KVGlobalShortcut hotKey(defaults);
    hotKey.registerShortCut();
    // The X server grabs the combination; a Wayland desktop without the shortcuts portal binds none.
    const auto bound = [](std::optional<std::string> combination) {
        return testBackend() == TestBackend::X11 ? combination : std::nullopt;
    };
    GeneralPane general;
    KVShortcutRecorder& recorder = general.pane.shortcutRecorder();

    // Not recording: keys go to the button as to any other.
    EXPECT_FALSE(recorder.recordKey(GDK_KEY_k, Gdk::CONTROL_MASK));
    // A click starts recording, and until then recordKey returns false and leaves the key to
    // others.
    recorder.clicked();
    ASSERT_TRUE(recorder.recording());
    // A modifier alone and a plain letter are not a system-wide combination: still recording.
    EXPECT_TRUE(recorder.recordKey(GDK_KEY_Control_L, Gdk::CONTROL_MASK));
    EXPECT_TRUE(recorder.recordKey(GDK_KEY_k, Gdk::ModifierType(0)));
    // A true result from recordKey means that the key was consumed, not that it was stored. Both
    // refused keys leave the recorder waiting, and the stored and bound combinations as they were.
    EXPECT_TRUE(recorder.recording());
    EXPECT_EQ(defaults.stringForKey(KVGlobalShortcut::defaultsKey), "<Control><Alt>j");
    ASSERT_EQ(hotKey.boundAccelerator(), bound("<Control><Alt>j"));
    EXPECT_TRUE(recorder.recordKey(GDK_KEY_K, Gdk::CONTROL_MASK | Gdk::SHIFT_MASK));
    EXPECT_FALSE(recorder.recording());
    // With Shift held the key arrives as upper-case K, but the expected pair is lower-case k plus
    // the Shift modifier, the form in which the parsed combination comes back.
    const std::pair<guint, unsigned> controlShiftK { GDK_KEY_k, GDK_CONTROL_MASK | GDK_SHIFT_MASK };
    EXPECT_EQ(storedCombination(defaults), controlShiftK);
    // The hot key follows at once, without a restart.
    EXPECT_EQ(hotKey.boundAccelerator(), bound(defaults.stringForKey(KVGlobalShortcut::defaultsKey)));

    // Escape keeps what was there; Backspace clears it.
    recorder.clicked();
    EXPECT_TRUE(recorder.recordKey(GDK_KEY_Escape, Gdk::ModifierType(0)));
    EXPECT_EQ(storedCombination(defaults), controlShiftK);
    recorder.clicked();
    EXPECT_TRUE(recorder.recordKey(GDK_KEY_BackSpace, Gdk::ModifierType(0)));
    // Clearing removes the defaults entry instead of storing an empty string, and the hot key is
    // unbound in the same step, whatever the backend.
    EXPECT_EQ(defaults.stringForKey(KVGlobalShortcut::defaultsKey), std::nullopt);
    EXPECT_EQ(hotKey.boundAccelerator(), std::nullopt);
}
