/*
 * Clicks and types in the behaviour pane's controls and follows the values into the stores, the
 * JSON files and the broadcasts. A fixture holds the stores and a window, and a test fills the
 * stores before it opens the pane on them. The controls differ in when a change goes out: the
 * delete key and "open all links" checkboxes save and announce on the click, while the refresh
 * interval is announced only when the pane leaves. One test leaves the pane aside and checks the
 * whole-number guard on a bare entry.
 */
#include "shell/preferences/KVBehaviorViewController.h"

#include "TestKeyPress.h"
#include "TestPreferenceStores.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "shell/preferences/KVIntegerValueField.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// The title reflects two settings. With JavaScript on, the plain one shows; with it off, a delete
// key setting that is on shows the "needs" title and one that is off the "will" title.
constexpr const char* plainTitle = "Don't send to previous page";
constexpr const char* needsTitle = "Don't send to previous page (needs \"Enable JavaScript\")";
constexpr const char* willTitle = "Don't send to previous page (will \"Enable JavaScript\")";

class KVBehaviorViewControllerTest : public ::testing::Test {
protected:
    // The pane made the way the preferences window makes it, after the stores hold what the test put in.
    KVBehaviorViewController& open()
    {
        // A second call builds the new pane and then destroys the one before it, so references to
        // the earlier pane's controls must not be used after that.
        pane = std::make_unique<KVBehaviorViewController>(*stores.behavior, stores.settings, stores.defaults);
        testShowPaneView(window, pane->view());
        pane->viewWillAppear();
        return *pane;
    }

    // The order of these members matters: they are destroyed in reverse, so the pane goes first,
    // then the window, and the stores it was built on go last.
    TestPreferenceStores stores;
    Gtk::Window window;
    std::unique_ptr<KVBehaviorViewController> pane;
};

}

TEST_F(KVBehaviorViewControllerTest, JavaScriptSwitchedOffWhileTheDeleteKeySettingIsOnTurnsTheCheckboxMixed)
{
    stores.behavior->setDontSendToPreviousPageOnDelete(true);
    stores.settings.setEnableJavaScript(true);
    auto& box = open().controls().deleteKey;
    EXPECT_TRUE(box.get_active());
    EXPECT_FALSE(box.get_inconsistent());
    EXPECT_EQ(box.get_label(), plainTitle);

    // As the general pane does when its JavaScript checkbox is cleared.
    stores.settings.setEnableJavaScript(false);
    // The store is changed before the message is posted, so a listener that reads the setting on
    // hearing it finds the new value.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::enableJavaScript, { false });
    EXPECT_TRUE(box.get_inconsistent());
    EXPECT_EQ(box.get_label(), needsTitle);
    // Mixed is a matter of display only. The stored setting stays true, which is why the box can
    // return to ticked once JavaScript is back.
    EXPECT_TRUE(stores.behavior->dontSendToPreviousPageOnDelete());

    // And back on: the checkbox follows again.
    stores.settings.setEnableJavaScript(true);
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::enableJavaScript, { true });
    EXPECT_FALSE(box.get_inconsistent());
    EXPECT_TRUE(box.get_active());
    EXPECT_EQ(box.get_label(), plainTitle);
}

TEST_F(KVBehaviorViewControllerTest, AClickOnTheDeleteKeyCheckboxStoresAnnouncesAndSavesAtOnce)
{
    struct Row {
        const char* name;
        bool setting;
        bool javaScript;
        const char* titleBefore;
        bool stored;
    };
    // With JavaScript on, a click flips the setting. With it off, a click ends in on either way,
    // even in the mixed case where the stored value is already true.
    const Row rows[] = {
        { "mixed turns on", true, false, needsTitle, true },
        { "off without JavaScript turns on", false, false, willTitle, true },
        { "on turns off", true, true, plainTitle, false },
        { "off turns on", false, true, plainTitle, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stores.behavior->setDontSendToPreviousPageOnDelete(row.setting);
        stores.settings.setEnableJavaScript(row.javaScript);
        auto& box = open().controls().deleteKey;
        ASSERT_EQ(box.get_label(), row.titleBefore);
        std::vector<std::optional<bool>> announced;
        auto observation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::dontSendToPreviousPageOnDelete,
                                                                             [&](const KVSettingValue& change) { announced.push_back(change.value); });
        box.clicked();
        EXPECT_EQ(stores.behavior->dontSendToPreviousPageOnDelete(), row.stored);
        EXPECT_EQ(box.get_active(), row.stored);
        EXPECT_FALSE(box.get_inconsistent());
        EXPECT_EQ(box.get_label(), plainTitle);
        EXPECT_EQ(announced, std::vector<std::optional<bool>> { row.stored });
        // The fallback is the opposite of what is expected, so a missing key fails the check
        // instead of slipping through.
        EXPECT_EQ(stores.file("behavior.json").value("dontSendToPreviousPageOnDelete", !row.stored), row.stored);
        // A window holds a single child, so it is emptied before the next round puts in a new
        // view.
        window.remove();
    }
}

TEST_F(KVBehaviorViewControllerTest, TheRefreshFieldRefusesLettersAndStoresWholeNumbersAsTyped)
{
    stores.settings.setRefreshTimeInterval(30);
    auto& field = open().controls().refreshInterval;
    EXPECT_EQ(field.get_text(), "30");
    field.grab_focus();
    // Taking the focus can select the whole text, and a typed key would then replace it. Moving
    // the cursor to the end drops the selection, so typing 5 turns 30 into 305.
    field.set_position(-1);

    testPressKey(GTK_WIDGET(field.gobj()), GDK_KEY_a);
    EXPECT_EQ(field.get_text(), "30");
    EXPECT_EQ(stores.settings.refreshTimeInterval(), 30);

    testPressKey(GTK_WIDGET(field.gobj()), GDK_KEY_5);
    EXPECT_EQ(field.get_text(), "305");
    EXPECT_EQ(stores.settings.refreshTimeInterval(), 305);

    // A paste of text that is not a whole number is refused whole.
    int at = 3;
    // Position 3 is the end of "305". None of the pasted characters get in, not even the digits
    // that would be acceptable alone.
    field.insert_text("1.5", -1, at);
    EXPECT_EQ(field.get_text(), "305");

    // An empty field is accepted and means no refresh.
    field.set_text("");
    EXPECT_EQ(field.get_text(), "");
    EXPECT_EQ(stores.settings.refreshTimeInterval(), 0);
}

TEST_F(KVBehaviorViewControllerTest, ARefusedChangeIsToldAndAnAcceptedOneIsNot)
{
    Gtk::Entry entry;
    int refusals = 0;
    // The guard is placed on an entry of its own here, and the callback counts the changes it
    // turns down.
    KVIntegerValueField field(entry, [&] { ++refusals; });
    struct Row {
        const char* typed;
        const char* text;
        int refusals;
    };
    // The rows build on one another, and the refusals are a running total. A lone "-" is refused,
    // "-4" inserted in one piece is accepted, and "2" added to it gives "-42" without raising the
    // count.
    const Row rows[] = {
        { "-", "", 1 },
        { "-4", "-4", 1 },
        { "x", "-4", 2 },
        { "2", "-42", 2 },
        { " ", "-42", 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // insert_text moves the position it is given, so the end of the text is looked up again
        // for each row.
        int at = entry.get_text_length();
        entry.insert_text(row.typed, -1, at);
        EXPECT_EQ(entry.get_text(), row.text);
        EXPECT_EQ(refusals, row.refusals);
    }
    // Taking the digits away from a sign would leave a lone sign.
    entry.delete_text(1, 3);
    // Deleting from 1 up to 3 would remove "42" and leave "-", so the deletion is undone as a
    // whole and counts as the fourth refusal.
    EXPECT_EQ(entry.get_text(), "-42");
    EXPECT_EQ(refusals, 4);
    // An end of -1 means up to the end of the text. Removing everything is accepted, because an
    // empty field is allowed where a lone sign is not.
    entry.delete_text(0, -1);
    EXPECT_EQ(entry.get_text(), "");
}

TEST_F(KVBehaviorViewControllerTest, TheRefreshBroadcastGoesOutOnlyWhenThePaneLeavesWithAChangedInterval)
{
    stores.settings.setRefreshTimeInterval(10);
    auto& pane = open();
    int announced = 0;
    auto observation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::refreshTimeIntervalChange, [&] { ++announced; });

    pane.viewWillDisappear();
    EXPECT_EQ(announced, 0);

    pane.viewWillAppear();
    pane.controls().refreshInterval.set_text("25");
    // Typing alone sends nothing; the broadcast waits for the pane to leave.
    EXPECT_EQ(announced, 0);
    pane.viewWillDisappear();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(stores.file("settings.json").value("refreshTimeInterval", 0.0), 25);

    // Changed and changed back: nothing to tell.
    pane.viewWillAppear();
    pane.controls().refreshInterval.set_text("7");
    pane.controls().refreshInterval.set_text("25");
    // The pane appeared with 25 and leaves with 25, so the detour through 7 does not count as a
    // change and the total stays at 1.
    pane.viewWillDisappear();
    EXPECT_EQ(announced, 1);
}

TEST_F(KVBehaviorViewControllerTest, TwoClicksOnSpellingReturnTheUserDefaultWhateverTheCheckboxShowed)
{
    constexpr const char* key = "WebContinuousSpellCheckingEnabled";
    auto& box = open().controls().spelling;
    ASSERT_FALSE(box.get_active());
    // Another window switched spelling on behind the pane's back.
    stores.defaults.setObjectForKey(true, key);

    // The click flips the user default, not what the box shows. The default is true while the box
    // is clear, so the first click makes it false and the box stays clear.
    box.clicked();
    EXPECT_FALSE(stores.defaults.boolForKey(key));
    EXPECT_FALSE(stores.behavior->grammerAndSpellCheckEnabled());
    EXPECT_FALSE(box.get_active());

    box.clicked();
    EXPECT_TRUE(stores.defaults.boolForKey(key));
    EXPECT_TRUE(stores.behavior->grammerAndSpellCheckEnabled());
    EXPECT_TRUE(box.get_active());
}

TEST_F(KVBehaviorViewControllerTest, EachCheckboxWritesItsSettingAndThePaneSavesWhenItLeaves)
{
    using Controls = KVBehaviorViewController::Controls;
    // Pairs a checkbox and its getter with the key in the file, which does not always match the
    // getter's name.
    struct Row {
        const char* fileKey;
        Gtk::CheckButton Controls::*box;
        bool (KVBehaviorManager::*getter)() const;
    };
    const Row rows[] = {
        { "openTabWindow", &Controls::openTabInsteadWindow, &KVBehaviorManager::openTabInsteadWindow },
        { "openOtherWindowInBackground", &Controls::openInBackground, &KVBehaviorManager::openOtherAppInBackground },
        { "openDefaultLinkInNewTab", &Controls::newTabOpensHome, &KVBehaviorManager::openDefaultLinkInNewTab },
        { "autoRefreshTheViewOnLoad", &Controls::autoRefresh, &KVBehaviorManager::autoRefreshTheViewOnLoad },
        { "autoFillandSavePassword", &Controls::autoFill, &KVBehaviorManager::autoFillandSavePassword },
        { "restoreWindowsAndTabs", &Controls::restoreWindows, &KVBehaviorManager::restoreWindowsAndTabs },
        { "warnWindowsClose", &Controls::warnCloseWindows, &KVBehaviorManager::warnCloseWindows },
    };
    auto& pane = open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileKey);
        Gtk::CheckButton& box = pane.controls().*row.box;
        // The starting value is read from the store, so the test holds whichever way a setting is
        // preset.
        bool before = ((*stores.behavior).*row.getter)();
        EXPECT_EQ(box.get_active(), before);
        box.clicked();
        EXPECT_EQ(((*stores.behavior).*row.getter)(), !before);
        pane.viewWillDisappear();
        // Falling back to the old value makes a key that was never written fail the check.
        EXPECT_EQ(stores.file("behavior.json").value(row.fileKey, before), !before);
    }
}

TEST_F(KVBehaviorViewControllerTest, RadioButtonsAndTheSpacesListWriteTheirChoice)
{
    stores.behavior->setCloseApplication(false);
    stores.behavior->setOpenLinksIn(3);
    auto& pane = open();
    auto& c = pane.controls();
    EXPECT_TRUE(c.hideApplication.get_active());
    // A value none of the three names shows none chosen.
    EXPECT_FALSE(c.openLinksInNewWindow.get_active() || c.openLinksInNewTab.get_active() || c.openLinksInCurrentTab.get_active());
    EXPECT_EQ(c.spaces.get_active_row_number(), 0);

    c.closeApplication.clicked();
    EXPECT_TRUE(stores.behavior->closeApplication());
    c.hideApplication.clicked();
    EXPECT_FALSE(stores.behavior->closeApplication());

    struct Row {
        Gtk::RadioButton* button;
        unsigned stored;
    };
    // The order 2, 0, 1 makes each click pick a button that is not yet active, and it leaves 1
    // stored for the file check below.
    for (Row row : { Row { &c.openLinksInCurrentTab, 2 }, Row { &c.openLinksInNewWindow, 0 }, Row { &c.openLinksInNewTab, 1 } }) {
        SCOPED_TRACE(row.stored);
        row.button->clicked();
        EXPECT_EQ(stores.behavior->openLinksIn(), row.stored);
        // The three bools add up as integers, so a sum of 1 means exactly one button is active.
        EXPECT_EQ(c.openLinksInNewWindow.get_active() + c.openLinksInNewTab.get_active() + c.openLinksInCurrentTab.get_active(), 1);
    }

    // The second entry stands for all spaces; entry 0, shown when the pane opened, stands for the
    // setting being off.
    c.spaces.set_active(1);
    EXPECT_TRUE(stores.behavior->windowAllSpace());
    pane.viewWillDisappear();
    auto saved = stores.file("behavior.json");
    EXPECT_EQ(saved.value("windowAllSpace", false), true);
    // 9 is not a value these buttons store, so a missing key cannot pass for the expected 1.
    EXPECT_EQ(saved.value("openLinksKey", 9), 1);
    EXPECT_EQ(saved.value("closeApplication", true), false);
}

TEST_F(KVBehaviorViewControllerTest, OpenAllLinksInTheCurrentTabIsAnnouncedWithItsValueAndSavedAtOnce)
{
    auto& box = open().controls().openAllLinksInCurrentTab;
    std::vector<std::optional<bool>> announced;
    auto observation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::openAllLinksInCurrentTab,
                                                                         [&](const KVSettingValue& change) { announced.push_back(change.value); });
    box.clicked();
    EXPECT_TRUE(stores.behavior->openAllLinksInCurrentTab());
    // The file is read while the pane is still open, so the value can only have been saved by the
    // click itself.
    EXPECT_EQ(stores.file("behavior.json").value("openAllLinksInCurrentTab", false), true);
    box.clicked();
    EXPECT_EQ(stores.file("behavior.json").value("openAllLinksInCurrentTab", true), false);
    // Comparing the whole list checks the order as well, and that each click sent exactly one
    // message.
    EXPECT_EQ(announced, (std::vector<std::optional<bool>> { true, false }));
}
