/*
 * Checks the application menu and the preferences window it opens, in a running application and
 * through the real menu items and key presses. The helpers find the menu, list its visible labels,
 * read an item's accelerator back from GTK and send Control+comma to a window. Each body runs
 * inside `testRunApplication` and stores its findings in locals, which are compared after the
 * application has ended. The help test also registers a desktop handler of its own and learns from
 * a file what that handler was given.
 */
#include "TestRunningApplication.h"
#include "TestKeyPress.h"
#include "TestWait.h"
#include "shell/AppDelegate.h"
#include "shell/preferences/KVAboutViewController.h"
#include "shell/preferences/KVSettingsTabViewController.h"

#include <filesystem>
#include <fstream>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Relies on the application menu being the first item of the menu bar and having a submenu.
Gtk::Menu& applicationMenu(KVMainWindowController& controller)
{
    auto* first = dynamic_cast<Gtk::MenuItem*>(controller.mainMenu().menuBar().get_children().front());
    return *first->get_submenu();
}

std::vector<std::string> visibleLabels(Gtk::Menu& menu)
{
    // Separators are menu items too, but have no label, so the empty-label test drops them; hidden
    // items are left out as well.
    std::vector<std::string> result;
    for (Gtk::Widget* child : menu.get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_visible() && !item->get_label().empty())
            result.push_back(item->get_label());
    return result;
}

// The accelerator the item carries in its window's accelerator group; "" when none.
std::string acceleratorOf(Gtk::MenuItem& item)
{
    std::string result;
    // The item knows only its closures, not its keys. For each closure the owning group is looked
    // up, then searched for the entry holding that same closure pointer, and that entry has the
    // key and modifiers. Were there several, the last would be returned.
    GList* closures = gtk_widget_list_accel_closures(GTK_WIDGET(item.gobj()));
    for (GList* link = closures; link; link = link->next) {
        auto* closure = static_cast<GClosure*>(link->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = group ? gtk_accel_group_find(group, [](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean { return candidate == wanted; }, closure)
                                 : nullptr;
        if (key) {
            gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
            result = name;
            // GTK allocates the name, so it is copied into the string first and then freed here;
            // `key` stays the property of its group.
            g_free(name);
        }
    }
    // Frees only the list links; the closures in them are not ours.
    g_list_free(closures);
    return result;
}

bool preferencesShown(AppDelegate& delegate)
{
    // There may be no window object yet, or one that exists but has been hidden; both count as not
    // shown.
    return delegate.preferencesWindow() && delegate.preferencesWindow()->window().get_visible();
}

void pressControlComma(KVMainWindowController& controller)
{
    // Sends the key to the window and leaves the menu item alone, so the accelerator itself is
    // what is tested.
    testPressKey(GTK_WIDGET(controller.window().gobj()), GDK_KEY_comma, GDK_CONTROL_MASK);
}

} // namespace

TEST(KVMainMenu, TheApplicationMenuOffersAboutPreferencesAndHelpNamedAfterTheApplication)
{
    std::vector<std::string> labels;
    std::string preferencesKey, aboutKey;
    testRunApplication("AppMenu", [&](AppDelegate& delegate) {
        KVMainWindowController& top = *delegate.mainWindowControllers().front();
        labels = visibleLabels(applicationMenu(top));
        preferencesKey = acceleratorOf(top.mainMenu().preferencesItem());
        aboutKey = acceleratorOf(top.mainMenu().aboutItem());
    });
    const std::string name = AppDelegate::appName();
    EXPECT_EQ(labels, (std::vector<std::string> { "About " + name, "Preferences…", "Hide " + name, "Switch to Menu Bar Mode", name + " Help",
                                                  "Quit " + name }));
    // GTK writes the Control modifier as "<Primary>" in accelerator names.
    EXPECT_EQ(preferencesKey, "<Primary>comma");
    EXPECT_EQ(aboutKey, "");
}

TEST(KVMainMenu, ControlCommaOpensThePreferencesOverTheFrontWindowAndAboutShowsTheAboutPane)
{
    bool openedByKey = false, overFront = false, aboutSelected = false, sameWindow = false;
    testRunApplication("PreferencesKey", [&](AppDelegate& delegate) {
        // With a second window open, the check on the parent window can tell the front window from
        // the first one.
        delegate.newWindowClick();
        KVMainWindowController& front = *delegate.mainWindowControllers().back();
        front.window().present();
        pressControlComma(front);
        openedByKey = preferencesShown(delegate);
        // The lines below use the preferences window, which may not exist if the key failed.
        // Leaving early keeps the other flags false, so the test fails without a crash.
        if (!openedByKey)
            return;
        overFront = delegate.preferencesWindow()->window().get_transient_for() == &front.window();
        KVSettingsTabViewController* opened = delegate.preferencesWindow();
        // Hidden first, so that About has to show the window again; comparing the pointers then
        // tells reuse from a second window.
        opened->window().hide();
        front.mainMenu().aboutItem().activate();
        sameWindow = delegate.preferencesWindow() == opened && preferencesShown(delegate);
        aboutSelected = dynamic_cast<KVAboutViewController*>(opened->selectedPane()) != nullptr;
    });
    EXPECT_TRUE(openedByKey);
    EXPECT_TRUE(overFront);
    EXPECT_TRUE(sameWindow);
    EXPECT_TRUE(aboutSelected);
}

TEST(KVMainMenu, HidingThePreferencesHidesTheItemAndRefusesTheKeyInWindowsOpenedLaterToo)
{
    std::vector<bool> itemsShownWhileHidden;
    // Starts as true, so a body that never reaches the reading fails the check instead of passing
    // it.
    bool openedWhileHidden = true, openedAfter = false, itemShownAfter = false;
    testRunApplication("HidePreferences", [&](AppDelegate& delegate) {
        delegate.setHidePreferences(true);
        // Opened after the setting was made: the new window has to pick it up, while the first one
        // has to be updated.
        delegate.newWindowClick();
        for (KVMainWindowController* controller : delegate.mainWindowControllers())
            itemsShownWhileHidden.push_back(controller->mainMenu().preferencesItem().get_visible());
        KVMainWindowController& later = *delegate.mainWindowControllers().back();
        pressControlComma(later);
        delegate.showPreferences();
        delegate.showAbout();
        // One reading covers three attempts: the key, the direct call for the preferences and the
        // one for About.
        openedWhileHidden = preferencesShown(delegate);

        delegate.setHidePreferences(false);
        // The same window as before, so the item has to come back in a window that is already
        // open.
        itemShownAfter = later.mainMenu().preferencesItem().get_visible();
        pressControlComma(later);
        openedAfter = preferencesShown(delegate);
    });
    EXPECT_EQ(itemsShownWhileHidden, (std::vector<bool> { false, false }));
    EXPECT_FALSE(openedWhileHidden);
    EXPECT_TRUE(itemShownAfter);
    EXPECT_TRUE(openedAfter);
}

TEST(KVMainMenu, TheShadowHookActsOnTheFirstWindowOnly)
{
    std::vector<bool> shadows;
    testRunApplication("WindowShadow", [&](AppDelegate& delegate) {
        delegate.newWindowClick();
        delegate.setFirstWindowShadow(false);
        // The loop gives false for the first window and true for the second; the reading after the
        // shadow is restored adds the final true.
        for (KVMainWindowController* controller : delegate.mainWindowControllers())
            shadows.push_back(controller->hasShadow());
        delegate.setFirstWindowShadow(true);
        shadows.push_back(delegate.mainWindowControllers().front()->hasShadow());
    });
    EXPECT_EQ(shadows, (std::vector<bool> { false, true, true }));
}

TEST(KVMainMenu, HelpOpensTheReadmeInTheDefaultHandler)
{
    // The desktop's handler for the README's type, for this process's home: it writes down what it
    // was asked to open.
    std::string data = g_get_user_data_dir(), config = g_get_user_config_dir();
    std::string opened = data + "/help-opened.txt";
    // A file left by an earlier run would end the wait below at once.
    std::filesystem::remove(opened);
    std::filesystem::create_directories(data + "/applications");
    std::filesystem::create_directories(config);
    std::string script = data + "/open-help.sh";
    // The script writes to a ".part" file and renames it when done, so once the awaited name
    // exists its content is complete.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << ".part' && mv '" << opened << ".part' '" << opened << "'\n";
    ::chmod(script.c_str(), 0755);
    // Both types are claimed, here and in the defaults below, because a Markdown file may be
    // reported as text/markdown or as plain text.
    std::ofstream(data + "/applications/sitewrap-test-help.desktop")
        << "[Desktop Entry]\nType=Application\nName=Help\nExec=" << script << " %u\nMimeType=text/markdown;text/plain;\nNoDisplay=true\n";
    // Appended, so entries already in the file are kept.
    std::ofstream(config + "/mimeapps.list", std::ios::app)
        << "[Default Applications]\ntext/markdown=sitewrap-test-help.desktop\ntext/plain=sitewrap-test-help.desktop\n";

    testRunApplication("Help", [&](AppDelegate& delegate) {
        delegate.mainWindowControllers().front()->mainMenu().helpItem().activate();
        // Waits while the application is still running; a timeout is not judged here but by the
        // file check after the run.
        testWaitUntilIterating([&] { return std::filesystem::exists(opened); }, 20s);
    });
    ASSERT_TRUE(std::filesystem::exists(opened));
    std::ifstream file(opened);
    std::string asked((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The desktop hands a local file to its handler as a path or as a file URL.
    if (gchar* path = g_filename_from_uri(asked.c_str(), nullptr, nullptr)) {
        // Reached only for a file URL: the conversion gives null for a plain path, which is then
        // compared as it stands. The converted string is ours to free.
        asked = path;
        g_free(path);
    }
    // Resolves the ".." and any symbolic links, so the expected text is the plain absolute path.
    EXPECT_EQ(asked, std::filesystem::canonical(SITEWRAP_TEST_RESOURCES_DIR "/../README.md").string());
}
