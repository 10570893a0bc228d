/*
 * Checks which picture a page's notification ends up with, using real HTTP servers on loopback
 * addresses and real image files. KVNotificationIcon is given an address and an allow-list and
 * answers through a callback with an icon; the tests turn that icon into a file path and read the
 * picture back, so red or blue tells whether the page's picture or the application's was used. The
 * last test goes the whole way, from a script in a loaded page through the shared notification
 * handler to a test notification server. Answers arrive asynchronously, so the tests must keep the
 * main loop running while they wait.
 */
#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/page/KVNotificationHandler.h"
#include "engine/page/KVNotificationIcon.h"
#include "engine/page/KVScriptMessageHandler.h"
#include "engine/page/KVUserScriptLoader.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/page/KVScriptsManager.h"
#include "logic/page/KVStylesManager.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVIcnsFile.h"
#include "page/TestNotificationDesktop.h"
#include "page/TestPageView.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct Colour {
    int red, green, blue;
    bool operator==(const Colour&) const = default;
};

// The colour is packed as red, green, blue, alpha from the highest byte down: 0xff0000ff is opaque
// red and 0x0000ffff opaque blue.
std::string pngOf(int width, int height, guint32 rgba)
{
    auto picture = KVGObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    gdk_pixbuf_fill(picture.get(), rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "png", nullptr, nullptr);
    // The buffer was allocated by GdkPixbuf and belongs to the caller. The owner frees it on
    // return, after the bytes have been copied into the string.
    KVGChars owner(buffer);
    return std::string(buffer, size);
}

// What a notification server would show of an icon: the picture file's size and middle colour.
struct Seen {
    int width = 0, height = 0;
    // Pixel bytes run from 0 to 255, so -1 cannot equal a real colour and an unreadable file fails
    // the comparison.
    Colour middle { -1, -1, -1 };
};

Seen pictureAt(const std::string& path)
{
    Seen seen;
    auto picture = KVGObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
    if (!picture)
        return seen;
    seen.width = gdk_pixbuf_get_width(picture.get());
    seen.height = gdk_pixbuf_get_height(picture.get());
    // Rows may be padded, so the row offset has to use the rowstride and not width times channels.
    // For a 40 by 30 picture this lands on row 15, column 20.
    const guchar* pixel = gdk_pixbuf_get_pixels(picture.get()) + (seen.height / 2) * gdk_pixbuf_get_rowstride(picture.get())
        + (seen.width / 2) * gdk_pixbuf_get_n_channels(picture.get());
    seen.middle = { pixel[0], pixel[1], pixel[2] };
    return seen;
}

// An absent icon, or one that is not backed by a file, gives an empty string, which the tests read
// as "carries no icon".
std::string pathOf(const Glib::RefPtr<Gio::Icon>& icon)
{
    if (!icon || !G_IS_FILE_ICON(icon->gobj()))
        return {};
    KVGChars path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon->gobj()))));
    return path ? path.get() : "";
}

// The application's icon is blue; pages serve red pictures.
struct IconWorld {
    // Declared first because the paths below are built from it. Members are also destroyed in
    // reverse order, so the folder outlives the servers and the allow-list.
    TestTemporaryHome home;
    std::string folder = home.path() + "/caches/NotificationIcons";
    std::string applicationIconPath = home.path() + "/AppIcon.icns";
    TestHttpServer site;
    TestHttpServer otherSite { {}, 0, "127.0.0.2" };
    KVWhiteListManager allowList { home.path() + "/whitelist.json" };

    IconWorld()
    {
        KVAtomicFile::write(applicationIconPath, KVIcnsFile::containerForPng(pngOf(128, 128, 0x0000ffff)));
        allowList.setAllowAll(false);
        allowList.setAllowPatterns(true);
        allowList.addPattern("127.0.0.1");
        // Both servers offer the same picture, so a blue result for the second one can only come
        // from its address and not from what it serves.
        for (TestHttpServer* server : { &site, &otherSite }) {
            server->handle("/red.png", [](const TestHttpRequest&) {
                return TestHttpResponse { .contentType = "image/png", .body = pngOf(40, 30, 0xff0000ff) };
            });
        }
        site.handle("/vast.png", [](const TestHttpRequest&) {
            return TestHttpResponse { .contentType = "image/png", .body = pngOf(2000, 1000, 0xff0000ff) };
        });
        site.handle("/text", [](const TestHttpRequest&) { return TestHttpResponse { .body = "<html>no picture</html>" }; });
        site.handle("/huge.png", [](const TestHttpRequest&) {
            return TestHttpResponse { .contentType = "image/png", .body = std::string(KVNotificationIcon::largestPageIcon + 1, 'x') };
        });
        site.handle("/missing.png", [](const TestHttpRequest&) { return TestHttpResponse { .status = 404, .body = "gone" }; });
    }

    // Waits for the callback and returns the icon's path. A timeout gives "<no answer>", which
    // keeps a callback that never came distinct from one that came without an icon and gives "".
    std::string iconPathFor(const std::string& url)
    {
        KVNotificationIcon icons(folder, applicationIconPath);
        std::optional<std::string> answer;
        icons.iconFor(url, &allowList, [&](Glib::RefPtr<Gio::Icon> icon) { answer = pathOf(icon); });
        if (!testWaitUntilIterating([&] { return answer.has_value(); }, 20s))
            return "<no answer>";
        return *answer;
    }
};

} // namespace

TEST(KVNotificationIcon, APagesIconIsFetchedOnlyFromAllowedAddressesAndWithinTheBoundsElseTheApplicationsIconServes)
{
    IconWorld world;
    const Colour red { 255, 0, 0 }, blue { 0, 0, 255 };
    struct Case {
        const char* what;
        std::string url;
        Colour colour;
        int width, height;
    };
    // The vast picture is 2000 by 1000 and must fit a longest side of 256. Dividing both sides by
    // 7.8125 gives 256 by 128, so the proportions are kept. The rows that expect blue at 128 by
    // 128 have fallen back to the application's icon.
    const Case cases[] = {
        { "no icon given", "", blue, 128, 128 },
        { "an allowed picture", world.site.url("/red.png"), red, 40, 30 },
        { "a vast picture, scaled while read", world.site.url("/vast.png"), red, 256, 128 },
        { "an address outside the allow-list", world.otherSite.url("/red.png"), blue, 128, 128 },
        { "no picture", world.site.url("/text"), blue, 128, 128 },
        { "past the size bound", world.site.url("/huge.png"), blue, 128, 128 },
        { "not found", world.site.url("/missing.png"), blue, 128, 128 },
    };
    for (const auto& [what, url, colour, width, height] : cases) {
        SCOPED_TRACE(what);
        std::string path = world.iconPathFor(url);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test: even the application's icon is handed out as a file inside the icon folder.
        EXPECT_EQ(path.rfind(world.folder + "/", 0), 0u) << path;
        Seen seen = pictureAt(path);
        EXPECT_EQ(seen.middle, colour);
        EXPECT_EQ(seen.width, width);
        EXPECT_EQ(seen.height, height);
    }
    // The fallback colour alone would not show this: the address must be refused before a request
    // is made, not after the download.
    EXPECT_EQ(world.otherSite.requestCount("/red.png"), 0u) << "a host outside the allow-list was asked";
}

TEST(KVNotificationIcon, WithoutAReadableApplicationIconANotificationCarriesNone)
{
    IconWorld world;
    // Spoils the container that the constructor wrote, so the fallback itself is unavailable. Both
    // a missing address and a failed fetch must then end without an icon.
    ASSERT_TRUE(KVAtomicFile::write(world.applicationIconPath, "not an icon container"));
    EXPECT_EQ(world.iconPathFor(""), "");
    EXPECT_EQ(world.iconPathFor(world.site.url("/text")), "");
}

TEST(KVNotificationHandler, APagesNotificationCarriesItsOwnIconResolvedAgainstThePage)
{
    auto& desktop = NotificationDesktop::shared();
    IconWorld world;
    // The script names its icon as "red.png", relative to /notify.html, so it has to be resolved
    // to /red.png on the same server before it can be fetched.
    world.site.handle("/notify.html", [](const TestHttpRequest&) {
        return TestHttpResponse { .body = R"(<!DOCTYPE html><title>n</title><script>
            new Notification("with icon", { body: "b", icon: "red.png" });
        </script>)" };
    });
    KVNotificationHandler::sharedHandler().setAllowList(&world.allowList);
    // The handler is shared and outlives this test, while the allow-list belongs to it. The
    // destructor takes the pointer back even when an ASSERT returns early, and runs before world
    // is destroyed because it was declared later.
    struct Unhook {
        ~Unhook() { KVNotificationHandler::sharedHandler().setAllowList(nullptr); }
    } unhook;

    TestTemporaryHome home;
    KVScriptsManager noScripts { home.path() + "/userscripts.json" };
    KVStylesManager noStyles { home.path() + "/userstyles.json" };
    TestPageView page;
    KVScriptMessageHandler::sharedHandler().registerWithConfiguration(page.view());
    KVUserScriptLoader::loadUserScripts(page.contentManager(), "about:blank", noStyles, noScripts);
    // Scripts are loaded again for the address of each committed page, after the first load for
    // about:blank.
    page.onCommit = [&](const std::string& url) { KVUserScriptLoader::loadUserScripts(page.contentManager(), url, noStyles, noScripts); };
    // The desktop is shared between tests and may already hold notifications, so the wait looks
    // for growth and not for a fixed number.
    size_t before = desktop.server().notifications().size();

    ASSERT_TRUE(page.load(world.site.url("/notify.html")));
    ASSERT_TRUE(testWaitUntilIterating([&] { return desktop.server().notifications().size() > before; }, 20s));
    const auto& shown = desktop.server().notifications().back();
    EXPECT_EQ(shown.summary, "with icon");
    EXPECT_EQ(world.site.requestCount("/red.png"), 1u);
    Seen seen = pictureAt(shown.imagePath);
    EXPECT_EQ(seen.middle, (Colour { 255, 0, 0 })) << shown.imagePath;
    EXPECT_EQ(seen.width, 40);
}
