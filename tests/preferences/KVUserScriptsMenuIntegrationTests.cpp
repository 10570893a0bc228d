/*
 * Starts the application and checks the ways into the user scripts and styles window: the two View
 * menu items and the two buttons of the preferences pane. The work happens in the callback given
 * to run(), which ends with terminate(), and the results are kept in locals that are compared
 * after run() returns. Page 0 of the window is scripts and page 1 is styles. The first test also
 * switches the profile option off and on, and expects the menu items of open and newly opened
 * windows to follow.
 */
#include "TestRunningApplication.h"
#include "logic/passwords/KVServiceManager.h"
#include "shell/AppDelegate.h"
#include "shell/preferences/KVScriptsAndStylesViewController.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

TEST(KVUserScriptsMenu, TheViewMenuOpensTheWindowOnItsTabAndTheProfileHidesTheItemsInEveryWindow)
{
    TestRunningApplication running("UserScriptsMenu");
    // The starting values are ones the checks reject, so a step that did not run shows up as a
    // failure.
    struct Seen {
        bool windowShown = false;
        int tabAfterScripts = -1;
        int tabAfterStyles = -1;
        std::vector<bool> visibleHidden;
        std::vector<bool> visibleShownAgain;
    } seen;
    running.run([&] {
        AppDelegate& delegate = running.delegate;
        KVMainMenu& menu = delegate.getTopMainController()->mainMenu();
        EXPECT_EQ(menu.userScriptsMenuItem().get_label(), "User Scripts…");
        EXPECT_EQ(menu.userStylesMenuItem().get_label(), "User Styles…");
        menu.userStylesMenuItem().activate();
        // If the menu item opened nothing, this block is skipped and windowShown stays false,
        // instead of a null pointer being used.
        if (delegate.userScriptsWindow()) {
            seen.windowShown = delegate.userScriptsWindow()->window().get_visible();
            seen.tabAfterStyles = delegate.userScriptsWindow()->tabs().get_current_page();
            // The window is already open on the styles page, so this item has to switch its tab.
            menu.userScriptsMenuItem().activate();
            seen.tabAfterScripts = delegate.userScriptsWindow()->tabs().get_current_page();
            delegate.userScriptsWindow()->window().hide();
        }

        KVTarvoManager::Hooks hooks = delegate.profileHooks();
        hooks.setUserScriptStyleOption(false);
        // Opened while the option is off, so the new window has to pick up the current setting
        // instead of being told of a change.
        delegate.newWindowClick();
        for (KVMainWindowController* controller : delegate.mainWindowControllers())
            for (Gtk::MenuItem* item : { &controller->mainMenu().userScriptsMenuItem(), &controller->mainMenu().userStylesMenuItem() })
                seen.visibleHidden.push_back(item->get_visible());
        hooks.setUserScriptStyleOption(true);
        for (KVMainWindowController* controller : delegate.mainWindowControllers())
            for (Gtk::MenuItem* item : { &controller->mainMenu().userScriptsMenuItem(), &controller->mainMenu().userStylesMenuItem() })
                seen.visibleShownAgain.push_back(item->get_visible());
        delegate.terminate();
    });
    EXPECT_TRUE(seen.windowShown);
    EXPECT_EQ(seen.tabAfterStyles, 1);
    EXPECT_EQ(seen.tabAfterScripts, 0);
    // Two windows with two items each make four entries.
    EXPECT_EQ(seen.visibleHidden, (std::vector<bool> { false, false, false, false })) << "the window opened later too";
    EXPECT_EQ(seen.visibleShownAgain, (std::vector<bool> { true, true, true, true }));
}

TEST(KVUserScriptsMenu, ThePreferencesPaneOpensTheWindowOnEachTab)
{
    TestRunningApplication running("UserScriptsPane");
    std::vector<int> tabs;
    running.run([&] {
        AppDelegate& delegate = running.delegate;
        KVScriptsAndStylesViewController pane(
            KVPreferencesContext { delegate, KVBrowsingServices::sharedStores(), KVServiceManager::sharedManager() });
        pane.view();
        for (Gtk::Button* button : { &pane.userStylesButton(), &pane.userScriptsButton() }) {
            button->clicked();
            KVUserScriptsWindowController* window = delegate.userScriptsWindow();
            // A window that is missing or hidden is recorded as -1, which is no page index.
            tabs.push_back(window && window->window().get_visible() ? window->tabs().get_current_page() : -1);
        }
        delegate.terminate();
    });
    // Styles is clicked first, so the second click must bring an already visible window back to
    // page 0.
    EXPECT_EQ(tabs, (std::vector<int> { 1, 0 }));
}
