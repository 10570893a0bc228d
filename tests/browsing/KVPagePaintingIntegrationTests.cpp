/*
 * Opens three one-colour pages from a local HTTP server as tabs of one window and reads the pixel
 * in the middle of each view to see whether its page was painted. This is repeated per table row
 * with a made-up device folder, from which KVWebManager derives its painting mode. The WebKit
 * settings of each tab must then carry the acceleration policy that goes with that mode.
 */
#include "TestBrowserWindow.h"
#include "TestHttpServer.h"
#include "TestTemporaryHome.h"
#include "TestWait.h"
#include "engine/browsing/KVWebManager.h"
#include "logic/base/KVGObjectRef.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;

namespace {

// What the view itself draws in the middle of its area, as the window would show it; none while
// the view is not on screen.
std::optional<uint32_t> colourShownAtTheCentre(KVWebViewController& controller)
{
    GtkWidget* widget = GTK_WIDGET(controller.webview()->webView());
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    if (!gtk_widget_get_mapped(widget) || width < 2 || height < 2)
        return std::nullopt;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
    {
        auto context = Cairo::Context::create(surface);
        gtk_widget_draw(widget, context->cobj());
    }
    surface->flush();
    // Rows are stride bytes apart, which may be more than width * 4. For a view of 800 by 600 the
    // centre is row 300, byte 1600 of that row.
    const unsigned char* row = surface->get_data() + static_cast<size_t>(height / 2) * surface->get_stride();
    uint32_t pixel = 0;
    std::memcpy(&pixel, row + static_cast<size_t>(width / 2) * 4, sizeof pixel);
    // FORMAT_RGB24 keeps a pixel in a native 32-bit word whose top byte is unused, so it is masked
    // off before comparing with a value such as 0xff0000.
    return pixel & 0xffffff;
}

bool waitUntilShown(KVWebViewController& controller, uint32_t colour)
{
    // An empty optional never equals a number, so a view that is not on screen yet keeps the wait
    // going until the 30 seconds are up.
    return testWaitUntilIterating([&] { return colourShownAtTheCentre(controller) == colour; }, 30s);
}

std::string hex(std::optional<uint32_t> colour)
{
    if (!colour)
        return "nothing (not on screen)";
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", *colour);
    return text;
}

} // namespace

TEST(KVPagePainting, TabsOfOneWindowTakeTheMachinesPaintingAndShowTheirPageEachTimeTheyAreSelected)
{
    TestHttpServer site;
    struct Page {
        const char* path;
        uint32_t colour;
    };
    const Page pages[] = { { "/red", 0xff0000 }, { "/blue", 0x0000ff }, { "/green", 0x00ff00 } };
    for (const Page& page : pages) {
        char css[8];
        // The leading zeros matter: blue must become 0000ff, as CSS does not read ff as a colour.
        std::snprintf(css, sizeof css, "%06x", page.colour);
        // The handler holds its own string because the css buffer ends with this turn of the loop,
        // before the page is requested.
        site.handle(page.path, [css = std::string(css)](const TestHttpRequest&) {
            return TestHttpResponse { .body = "<!DOCTYPE html><html><body style=\"margin:0;background:#" + css + "\"></body></html>" };
        });
    }

    KVGObjectRef<WebKitSettings> fresh = KVGObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    // Read from untouched settings so that the expected value follows whichever default the
    // installed WebKitGTK has.
    const WebKitHardwareAccelerationPolicy enginesOwn = webkit_settings_get_hardware_acceleration_policy(fresh.get());
    struct Row {
        const char* what;
        std::vector<std::string> devices;
        KVPagePainting::Mode mode;
        WebKitHardwareAccelerationPolicy policy;
    };
    const Row rows[] = {
        { "a machine without a render node", { "card0" }, KVPagePainting::Mode::withoutCompositing, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER },
        { "a machine with a render node", { "card0", "renderD128" }, KVPagePainting::Mode::engineDefault, enginesOwn },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Being set is enough to skip the row, even with LIBGL_ALWAYS_SOFTWARE=0, because getenv
        // then returns a pointer whatever the value.
        if (row.mode == KVPagePainting::Mode::engineDefault && (std::getenv("LIBGL_ALWAYS_SOFTWARE") || std::getenv("GALLIUM_DRIVER"))) {
            std::printf("not tried here: Mesa is told how to render, which outweighs a render node\n");
            continue;
        }
        TestTemporaryHome home;
        std::string devices = home.path() + "/dri";
        std::filesystem::create_directories(devices);
        // Empty ordinary files take the place of device nodes, so the mode has to follow from
        // their names.
        for (const auto& device : row.devices)
            std::ofstream(devices + "/" + device) << "";
        KVWebManager web(home.dataHome() + "/WebsiteData", home.cacheHome() + "/engine", devices);
        ASSERT_EQ(web.pagePainting(), row.mode);

        KVBrowsingServices::Stores stores = KVBrowsingServices::sharedStores();
        // The other stores are the shared ones; web is put in so that the tabs are made under this
        // row's mode. It is declared before services and browser and so outlives both.
        KVBrowsingServices services(KVBrowsingServices::Stores { stores.settings, stores.behavior, stores.whiteList, stores.history,
                                                                 stores.bookmarks, stores.zoom, stores.shortcuts, stores.defaults, web,
                                                                 stores.scripts, stores.userStyles, stores.userScripts });
        TestBrowserWindow browser(services);
        std::vector<KVWebViewController*> controllers;
        for (const Page& page : pages) {
            // The window already has a selected tab, which takes the first page. The loop relies
            // on addNewTab selecting the tab it adds.
            if (!controllers.empty())
                browser.tabs.addNewTab();
            controllers.push_back(&browser.selected());
            controllers.back()->loadRequest(site.url(page.path));
        }
        for (size_t index = 0; index < controllers.size(); ++index)
            EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(controllers[index]->webview()->settings()), row.policy)
                << "tab " << index;

        // Last opened first, then back to the first, whose page was painted while it was hidden.
        for (size_t index : { size_t(2), size_t(0), size_t(1), size_t(2) }) {
            SCOPED_TRACE(pages[index].path);
            browser.tabs.selectTab(*browser.tabs.tabs()[index]);
            EXPECT_TRUE(waitUntilShown(*controllers[index], pages[index].colour))
                << "the view shows " << hex(colourShownAtTheCentre(*controllers[index]));
        }
    }
}
