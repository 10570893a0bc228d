/*
 * Tries two desktop features against the real system: a global hot key, pressed through the X
 * server and observed as a broadcast, and the application icon, saved to a file and loaded back.
 * Both work in a temporary home.
 */
#include "TestDisplay.h"
#include "TestProcess.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVIcnsFile.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/KVApplicationIcon.h"
#include "shell/KVGlobalShortcut.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;

namespace {

// Presses keys through the X server's test extension, as a user at the keyboard would.
bool pressKeys(const std::string& keys)
{
    TestProcess xdotool({ "/usr/bin/xdotool", "key", keys });
    // A key press counts as sent only when the tool ends within ten seconds with exit code 0.
    return xdotool.waitForExit(10s) == 0;
}

} // namespace

TEST(KVGlobalShortcut, PressingTheStoredHotKeyPostsShowWindowAndFollowsEveryChange)
{
    TEST_NEEDS_X11(TestX11Only::grabsKeysOnTheServer);
    TestTemporaryHome home;
    KVUserDefaults defaults(home.configHome() + "/com.sitewrap.Test/defaults.json");
    // Stored before the shortcut object exists, so registering has to pick it up from the
    // defaults.
    defaults.setObjectForKey("<Control><Alt>k", KVGlobalShortcut::defaultsKey);

    int shown = 0;
    auto observation = KVNotificationCenter::defaultCenter().addObserver(KVBroadcasts::showWindow, [&] { ++shown; });
    KVGlobalShortcut shortcut(defaults);
    shortcut.registerShortCut();
    ASSERT_EQ(shortcut.boundAccelerator(), "<Control><Alt>k");

    ASSERT_TRUE(pressKeys("ctrl+alt+k"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return shown == 1; }, 10s));

    // A newly recorded shortcut takes over at once; the old one is free again.
    defaults.setObjectForKey("<Control><Alt>j", KVGlobalShortcut::defaultsKey);
    // There is no second call to register: changing the stored value is enough to move the
    // binding.
    EXPECT_EQ(shortcut.boundAccelerator(), "<Control><Alt>j");
    // The old key goes first, so it has already been handled when the new one arrives.
    ASSERT_TRUE(pressKeys("ctrl+alt+k"));
    ASSERT_TRUE(pressKeys("ctrl+alt+j"));
    ASSERT_TRUE(testWaitUntilIterating([&] { return shown >= 2; }, 10s));
    // Both presses have been delivered by now (X keeps their order); only the new one counted.
    testWaitUntilIterating([] { return false; }, 200ms);
    // One from the first key and one from the new key; 3 would mean the old key still counted.
    EXPECT_EQ(shown, 2);

    defaults.removeObjectForKey(KVGlobalShortcut::defaultsKey);
    EXPECT_EQ(shortcut.boundAccelerator(), std::nullopt);
}

TEST(KVApplicationIcon, SavesAnyImageAsA128PixelIconAndReadsItBack)
{
    TestTemporaryHome home;
    std::string path = home.path() + "/AppIcon.icns";
    // Neither square nor 128 wide, so the size checks below can only pass if the image was scaled.
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 300, 200);
    image->fill(0x3366ccff);

    KVError error;
    ASSERT_TRUE(KVApplicationIcon::saveIconError(image, path, &error)) << error.description;

    auto container = KVAtomicFile::read(path);
    ASSERT_TRUE(container);
    ASSERT_TRUE(KVIcnsFile::pngFromContainer(*container));
    auto icon = KVApplicationIcon::loadIcon(path);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->get_width(), 128);
    EXPECT_EQ(icon->get_height(), 128);
    // Besides writing the file, the icon becomes GTK's default for windows, as a single image.
    EXPECT_EQ(Gtk::Window::get_default_icon_list().size(), 1u);
    EXPECT_EQ(Gtk::Window::get_default_icon_list().front()->get_width(), 300) << "the given image, not the scaled copy";

    // A file that does not exist gives an empty pointer.
    EXPECT_FALSE(KVApplicationIcon::loadIcon(home.path() + "/missing.icns"));
}
