/*
 * Operates the appearance pane through its own widgets and checks where a change arrives: in the
 * live settings, in the saved settings and in the broadcasts. The settings manager is shared by
 * the whole process, so the tests store their starting values before they build a pane, and
 * several put the defaults back afterwards. Some settings are checked as saved right after the
 * change, others only after the pane has been told that it disappears. The last test runs a real
 * application and changes the pane from inside its main loop.
 */
#include "TestBrowserWindow.h"
#include "TestPreferencePane.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/shell/KVWindowLevel.h"
#include "shell/KVApplication.h"
#include "shell/KVMainWindowController.h"
#include "shell/preferences/KVAppearenceViewController.h"
#include "shell/preferences/KVStyleViewController.h"

#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/settings.h>
#include <unistd.h>

namespace {

using AppearancePane = TestPreferencePane<KVAppearenceViewController>;
using StylePane = TestPreferencePane<KVStyleViewController>;

// Whether each tab's close button sits at the end of its title: true for the right side.
std::vector<bool> closeButtonsAtEnd(KVTabViewController& tabs)
{
    // One entry is added per close button found, not per tab, and a tab whose content is not a box
    // adds none. Comparing with a list of two therefore also checks that two buttons were found.
    std::vector<bool> sides;
    for (const auto& tab : tabs.tabs()) {
        auto* content = dynamic_cast<Gtk::Box*>(tab->button().get_child());
        if (!content)
            continue;
        for (Gtk::Widget* child : content->get_children()) {
            if (!dynamic_cast<Gtk::Button*>(child))
                continue;
            // GTK returns the four packing values through pointers, so all of them need a place
            // although only the pack type is used.
            gboolean expand = false, fill = false;
            guint padding = 0;
            GtkPackType type = GTK_PACK_START;
            gtk_box_query_child_packing(content->gobj(), child->gobj(), &expand, &fill, &padding, &type);
            sides.push_back(type == GTK_PACK_END);
        }
    }
    return sides;
}

} // namespace

TEST(KVAppearenceViewController, TheWindowLevelListShowsTheStoredLevelAndStoresTheChosenOneOnDisappearing)
{
    struct Row {
        const char* name;
        unsigned stored;
        int shown;
    };
    // The last entry doubles as the fallback: 1 and 20 have no entry of their own and show as
    // entry 2, just like the desktop level.
    const Row rows[] = {
        { "floating", KVWindowLevel::floating, 0 },
        { "normal", KVWindowLevel::normal, 1 },
        { "the desktop level", KVWindowLevel::desktop, 2 },
        { "a level between", 1, 2 },
        { "a level over floating", 20, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KVSettingsManager::sharedManager().setWindowLevel(row.stored);
        AppearancePane appearance;
        EXPECT_EQ(appearance.pane.windowLevelList().get_active_row_number(), row.shown);
        // Looked at and left alone, a level the list has no entry of its own for stays as it was.
        appearance.pane.viewWillDisappear();
        // Writing back the level of the shown entry would fail here, because 20 would turn into
        // the desktop level.
        EXPECT_EQ(AppearancePane::savedSettings().windowLevel(), row.stored);
    }
    AppearancePane appearance;
    // The last row left 20 stored, so this pane opens on entry 2. Going to 0, then 2, then 1 makes
    // each step a real change; starting with 2 would select what is already selected and signal
    // nothing.
    for (auto [index, level] : { std::pair { 0, KVWindowLevel::floating }, std::pair { 2, KVWindowLevel::desktop }, std::pair { 1, KVWindowLevel::normal } }) {
        SCOPED_TRACE(index);
        appearance.pane.windowLevelList().set_active(index);
        appearance.pane.viewWillDisappear();
        EXPECT_EQ(AppearancePane::savedSettings().windowLevel(), level);
    }
}

TEST(KVAppearenceViewController, OpacityAndShadowAreStoredAndSaved)
{
    KVSettingsManager::sharedManager().setWindowOpacity(1.0);
    KVSettingsManager::sharedManager().setWindowShadow(true);
    AppearancePane appearance;
    // The slider counts in percent and the setting is a fraction: 1.0 shows as 100, and moving to
    // 40 stores 0.4.
    EXPECT_DOUBLE_EQ(appearance.pane.opacitySlider().get_value(), 100);
    // Entry 0 means with a shadow and entry 1 without, the reverse of reading the index as a bool.
    EXPECT_EQ(appearance.pane.windowShadowList().get_active_row_number(), 0);
    appearance.pane.opacitySlider().set_value(40);
    EXPECT_DOUBLE_EQ(appearance.settings().windowOpacity(), 0.4);
    // Saved at once, before the pane goes.
    EXPECT_DOUBLE_EQ(AppearancePane::savedSettings().windowOpacity(), 0.4);
    appearance.pane.windowShadowList().set_active(1);
    appearance.pane.viewWillDisappear();
    auto saved = AppearancePane::savedSettings();
    EXPECT_FALSE(saved.windowShadow());
    EXPECT_DOUBLE_EQ(saved.windowOpacity(), 0.4);
    // The manager outlives this test, so the changed values are put back for the tests that run
    // after it.
    KVSettingsManager::sharedManager().setWindowShadow(true);
    KVSettingsManager::sharedManager().setWindowOpacity(1.0);
}

TEST(KVAppearenceViewController, AChosenFontIsShownStoredAndAnnouncedAndResetAnnouncesNone)
{
    KVSettingsManager::sharedManager().setStandardFont(std::nullopt);
    AppearancePane appearance;
    EXPECT_EQ(appearance.pane.fontName().get_text(), "");
    std::optional<KVFont> answer;
    // Replaces the dialog with a function that replies at once. It holds answer by reference, so
    // the value at the moment of the click counts; an empty one plays a cancelled dialog.
    appearance.pane.setFontChooser([&answer](Gtk::Window*, const std::optional<KVFont>&, std::function<void(std::optional<KVFont>)> reply) { reply(answer); });
    TestBroadcastLog<KVFontRefresh> log(KVBroadcasts::refreshFont);

    // Cancelled: nothing changes and nothing is said.
    appearance.pane.selectFontButton().clicked();
    EXPECT_TRUE(log.received.empty());
    EXPECT_EQ(appearance.settings().standardFont(), std::nullopt);

    // The quotes and the asterisk check that a family name reaches the setting, the label and the
    // saved settings unaltered.
    answer = KVFont { "DejaVu \"Serif\" *", 15 };
    appearance.pane.selectFontButton().clicked();
    EXPECT_EQ(appearance.settings().standardFont(), answer);
    EXPECT_EQ(appearance.pane.fontName().get_text(), "DejaVu \"Serif\" *");
    ASSERT_EQ(log.received.size(), 1u);
    EXPECT_EQ(log.received[0].font, answer);
    appearance.pane.viewWillDisappear();
    EXPECT_EQ(AppearancePane::savedSettings().standardFont(), answer);

    appearance.pane.resetFontButton().clicked();
    EXPECT_EQ(appearance.settings().standardFont(), std::nullopt);
    EXPECT_EQ(appearance.pane.fontName().get_text(), "");
    ASSERT_EQ(log.received.size(), 2u);
    // Resetting does send a broadcast, one that carries no font. The "none" in the test's name is
    // that empty value, not silence.
    EXPECT_EQ(log.received[1].font, std::nullopt);
}

TEST(KVAppearenceViewController, TheAppearanceListStoresItsTagAndSwitchesTheDarkVariant)
{
    KVSettingsManager::sharedManager().setAppearance(0);
    AppearancePane appearance;
    auto toolkit = Gtk::Settings::get_default();
    // The dark entry goes first, so that the false expected for entry 1 proves a switch back and
    // not merely the toolkit's starting state.
    appearance.pane.appearanceList().set_active(2);
    EXPECT_EQ(appearance.settings().appearance(), 2u);
    EXPECT_TRUE(toolkit->property_gtk_application_prefer_dark_theme().get_value());
    appearance.pane.appearanceList().set_active(1);
    EXPECT_EQ(appearance.settings().appearance(), 1u);
    EXPECT_FALSE(toolkit->property_gtk_application_prefer_dark_theme().get_value());
    appearance.pane.viewWillDisappear();
    EXPECT_EQ(AppearancePane::savedSettings().appearance(), 1u);
    appearance.pane.appearanceList().set_active(0);
    EXPECT_EQ(appearance.settings().appearance(), 0u);
}

TEST(KVAppearenceViewController, TitleBarSwitchesAreSavedAndAnnounceTheTitleBarsVisibility)
{
    // Member pointers name the checkbox, the getter and the setter of a switch, so one loop body
    // can serve all rows.
    struct Row {
        const char* name;
        Gtk::CheckButton& (KVAppearenceViewController::*box)();
        bool (KVSettingsManager::*get)();
        void (KVSettingsManager::*set)(bool);
    };
    const Row rows[] = {
        { "hide title", &KVAppearenceViewController::hideTitleCheckBox, &KVSettingsManager::hideTitle, &KVSettingsManager::setHideTitle },
        { "hide title icon", &KVAppearenceViewController::hideTitleIconCheckBox, &KVSettingsManager::hideTitleIcon,
          &KVSettingsManager::setHideTitleIcon },
        { "hide title bar", &KVAppearenceViewController::hideTitlebarCheckBox, &KVSettingsManager::hideTitlebar,
          &KVSettingsManager::setHideTitlebar },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All the switches are cleared before the pane is built; otherwise a box could open
        // already ticked and set_active(true) would change nothing and send nothing.
        for (const Row& each : rows)
            (KVSettingsManager::sharedManager().*each.set)(false);
        AppearancePane appearance;
        TestBroadcastLog<KVTitlebarVisibility> log(KVBroadcasts::titlebarVisibilityChange);
        (appearance.pane.*row.box)().set_active(true);
        EXPECT_TRUE((AppearancePane::savedSettings().*row.get)());
        ASSERT_EQ(log.received.size(), 1u);
        // The three switches share one broadcast, but its flag speaks of the title bar alone.
        // Ticking "hide title" sends hidden as false, and only the title bar's own switch sends
        // true.
        EXPECT_EQ(log.received[0].hidden, row.set == &KVSettingsManager::setHideTitlebar);
        (appearance.pane.*row.box)().set_active(false);
        EXPECT_FALSE((AppearancePane::savedSettings().*row.get)());
        EXPECT_EQ(log.received.size(), 2u);
    }
}

TEST(KVAppearenceViewController, TheToolbarButtonAndTabCloseSideAreSavedAndAnnounced)
{
    KVSettingsManager::sharedManager().setHideToolbarButton(false);
    KVSettingsManager::sharedManager().setTabCloseIconOnRightSide(true);
    AppearancePane appearance;
    EXPECT_TRUE(appearance.pane.tabCloseOnRightCheckBox().get_active());
    TestBroadcastLog<KVToolbarButtonVisibility> toolbar(KVBroadcasts::showHideToolbarButton);
    int placements = 0;
    // Counts the broadcasts about the tab close side, so that the single change further down can
    // be shown to send exactly one.
    auto placement = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::tabCloseIconPlacementChanged, [&placements] { ++placements; });

    appearance.pane.hideToolbarButtonCheckBox().set_active(true);
    EXPECT_TRUE(AppearancePane::savedSettings().hideToolbarButton());
    ASSERT_EQ(toolbar.received.size(), 1u);
    EXPECT_TRUE(toolbar.received[0].hide);

    TestBrowserWindow browser;
    browser.tabs.addNewTab();
    // One tab is added and two buttons are expected, so the window brings a tab of its own.
    // Checking the right side first ensures that the later result comes from a move.
    ASSERT_EQ(closeButtonsAtEnd(browser.tabs), (std::vector<bool> { true, true }));
    appearance.pane.tabCloseOnRightCheckBox().set_active(false);
    EXPECT_FALSE(AppearancePane::savedSettings().tabCloseIconOnRightSide());
    EXPECT_EQ(placements, 1);
    // Open windows move their tabs' close buttons at once.
    EXPECT_EQ(closeButtonsAtEnd(browser.tabs), (std::vector<bool> { false, false }));
    KVSettingsManager::sharedManager().setHideToolbarButton(false);
    KVSettingsManager::sharedManager().setTabCloseIconOnRightSide(true);
    // The changes above were written to the saved settings as well, so the restored values have to
    // be saved and not just set.
    KVSettingsManager::sharedManager().saveSettings();
}

// The appearance pane's colour well also decides whether the window follows the page's colour
// and announces its reset; the colour pane's leaves both alone.
TEST(KVAppearenceViewController, AChosenColourIsStoredAndResetGoesBackToTheTheme)
{
    for (bool appearancePane : { true, false }) {
        SCOPED_TRACE(appearancePane ? "appearance pane" : "colour pane");
        auto& shared = KVSettingsManager::sharedManager();
        shared.setWindowColor(std::nullopt);
        shared.setAutoWindowColor(true);
        shared.setIsWindowColorSystem(true);
        // Optionals let a round build just one of the two panes and keep it until the round ends.
        // That matters because control is a reference into the pane.
        std::optional<AppearancePane> appearance;
        std::optional<StylePane> style;
        if (appearancePane)
            appearance.emplace();
        else
            style.emplace();
        KVWindowColorControl& control = appearancePane ? appearance->pane.colorControl() : style->pane.colorControl();
        int updates = 0;
        auto observation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::updateWindowBackgroundColor, [&updates] { ++updates; });

        Gdk::RGBA red("#ff0000");
        control.well().set_rgba(red);
        // Setting the colour from code does not emit color-set, which GTK keeps for a choice made
        // by the user, so the signal is sent by hand.
        g_signal_emit_by_name(control.well().gobj(), "color-set");
        {
            auto saved = AppearancePane::savedSettings();
            ASSERT_TRUE(saved.windowColor().has_value());
            EXPECT_EQ(*saved.windowColor(), KVColor::rgb(1, 0, 0, 1));
            // Following the page's colour starts as true. A choice in the appearance pane turns it
            // off, while the colour pane leaves it on, hence the negation.
            EXPECT_EQ(saved.autoWindowColor(), !appearancePane);
        }
        EXPECT_FALSE(shared.isWindowColorSystem());
        EXPECT_EQ(updates, 0);

        control.resetButton().clicked();
        // The colour after a reset comes from the theme and can differ between machines, so the
        // test only asks that the red is gone.
        EXPECT_NE(control.well().get_rgba(), red);
        auto saved = AppearancePane::savedSettings();
        EXPECT_EQ(saved.windowColor(), std::nullopt);
        EXPECT_TRUE(saved.autoWindowColor());
        EXPECT_TRUE(shared.isWindowColorSystem());
        // Choosing a colour left this count at 0 in both rounds, so a 1 here can only come from
        // the reset button.
        EXPECT_EQ(updates, appearancePane ? 1 : 0);
    }
}

// With the application running, the first window takes the opacity at once and the front window
// its title bar.
TEST(KVAppearenceViewController, TheRunningApplicationsWindowsFollowOpacityAndTitleBar)
{
    KVSettingsManager::sharedManager().setWindowOpacity(1.0);
    KVSettingsManager::sharedManager().setHideTitlebar(false);
    AppDelegate delegate;
    // GApplication treats processes with the same id as one application. The process id in the
    // name keeps test runs side by side from reaching each other.
    auto application = KVApplication::create("com.sitewrap.test.AppearancePane_" + std::to_string(::getpid()), delegate,
                                             [&delegate](KVApplication& app) { delegate.loadMainInterface(app); });
    delegate.setApplication(application);
    // Answers the question about quitting with yes, so that terminate does not depend on a person.
    delegate.setQuitQuestion([] { return true; });
    // These start with values that the checks at the end reject, so the test fails if the idle
    // callback never runs.
    double opacity = 0;
    bool decoratedBefore = false, decoratedAfter = true;
    // Queued before run but carried out inside the main loop, where the first main window is
    // expected to exist; calling front() on an empty list would be undefined. Capturing by
    // reference works because run returns before the locals go.
    Glib::signal_idle().connect_once([&] {
        KVPreferencesContext context { delegate, KVBrowsingServices::sharedStores(), KVServiceManager::sharedManager() };
        KVAppearenceViewController pane(context);
        Gtk::Window window;
        window.add(pane.view());
        Gtk::Window& first = delegate.mainWindowControllers().front()->window();
        decoratedBefore = first.get_decorated();
        pane.opacitySlider().set_value(40);
        opacity = first.get_opacity();
        pane.hideTitlebarCheckBox().set_active(true);
        decoratedAfter = first.get_decorated();
        // Turning the switch off and the slider back to 100 restores both the open window and the
        // shared settings.
        pane.hideTitlebarCheckBox().set_active(false);
        pane.opacitySlider().set_value(100);
        // Locals are destroyed in reverse order, the window before the pane, so the view is taken
        // out while both still exist.
        window.remove();
        // Quitting waits for another idle call, by which time this callback has returned and its
        // pane and window are gone.
        Glib::signal_idle().connect_once([&] { delegate.terminate(); });
    });
    char name[] = "Sitewrap";
    char* argv[] = { name, nullptr };
    application->run(1, argv);
    EXPECT_NEAR(opacity, 0.4, 0.01);
    EXPECT_TRUE(decoratedBefore);
    EXPECT_FALSE(decoratedAfter);
}
