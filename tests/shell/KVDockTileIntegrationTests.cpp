/*
 * Checks the picture the process-wide dock tile composes from a standard image, an optional custom
 * image and a badge, by sampling single pixels. Blue stands for the standard image and red for the
 * badge or the custom picture, so one pixel tells which layer shows. Since the tile is shared,
 * TileReset clears it when a test's scope ends.
 */
#include "shell/KVDockTile.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

namespace {

// The colour is packed as red, green, blue, alpha from the top byte down: 0x0000ffff is opaque
// blue. A newly created pixbuf has undefined pixels until it is filled.
Glib::RefPtr<Gdk::Pixbuf> filled(guint32 rgba, int side)
{
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, side, side);
    image->fill(rgba);
    return image;
}

struct Pixel {
    int red, green, blue;
};

// Rows can carry padding, so the offset uses the rowstride rather than width times channels. The
// caller keeps x and y within the image.
Pixel pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y)
{
    const guint8* p = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
    return { p[0], p[1], p[2] };
}

// The margins leave room for small colour shifts from scaling and smoothing.
bool isRed(Pixel p) { return p.red > 200 && p.green < 60 && p.blue < 60; }
bool isBlue(Pixel p) { return p.blue > 200 && p.red < 60 && p.green < 60; }

// The tile is one for the process: each test leaves it as it found it.
struct TileReset {
    ~TileReset()
    {
        auto& tile = KVDockTile::shared();
        tile.setBadgeLabel("");
        tile.setCustomImage({});
        tile.setStandardImage({});
    }
};

} // namespace

TEST(KVDockTile, TheBadgeSitsInTheTopRightCornerAndZeroOrEmptyClearsIt)
{
    TileReset reset;
    auto& tile = KVDockTile::shared();
    tile.setStandardImage(filled(0x0000ffff, 64));
    int changes = 0;
    sigc::connection connection = tile.signalChanged().connect([&] { ++changes; });

    struct Case {
        const char* label;
        bool badged;
    };
    // Each label differs from the one before, which makes exactly four changes.
    for (auto c : { Case { "3", true }, Case { "0", false }, Case { "12", true }, Case { "", false } }) {
        SCOPED_TRACE(c.label);
        tile.setBadgeLabel(c.label);
        auto icon = tile.composedIcon();
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->get_width(), c.badged ? KVDockTile::side : 64) << "only a badge needs the icon redrawn";
        // Left of the text inside the pill, which is 2 pixels in from the top and right edges.
        int pillLeft = KVDockTile::side - 2 - KVDockTile::badgeWidth(c.label);
        // Row 26 is the middle of a pill that spans rows 2 to 50; row 54 is just below it.
        EXPECT_EQ(isRed(pixelAt(icon, pillLeft + 8, 2 + 24)), c.badged);
        EXPECT_FALSE(isRed(pixelAt(icon, pillLeft + 8, 2 + 48 + 4))) << "nothing below the pill";
        EXPECT_TRUE(isBlue(pixelAt(icon, 10, icon->get_height() - 10)));
        EXPECT_TRUE(isBlue(pixelAt(icon, 10, 10)));
    }
    EXPECT_EQ(changes, 4);
    tile.setBadgeLabel("");
    EXPECT_EQ(changes, 4) << "the same (empty) badge again is no change";
    connection.disconnect();
}

TEST(KVDockTile, ABadgeIsAtLeastFortyEightWideAndGrowsWithItsText)
{
    EXPECT_EQ(KVDockTile::badgeWidth("3"), 48);
    EXPECT_GT(KVDockTile::badgeWidth("12345"), 48);
    // Text widths depend on the font, so longer labels are only compared with each other.
    EXPECT_GT(KVDockTile::badgeWidth("1234567"), KVDockTile::badgeWidth("12345"));
}

TEST(KVDockTile, ACustomPictureReplacesTheStandardIconUntilItIsCleared)
{
    TileReset reset;
    auto& tile = KVDockTile::shared();
    tile.setStandardImage(filled(0x0000ffff, 32));
    tile.setCustomImage(filled(0xff0000ff, 128));
    EXPECT_TRUE(tile.hasCustomImage());
    EXPECT_TRUE(isRed(pixelAt(tile.composedIcon(), 64, 64)));
    EXPECT_TRUE(isRed(pixelAt(Gtk::Window::get_default_icon_list().front(), 64, 64))) << "windows follow the tile";

    tile.setCustomImage({});
    EXPECT_FALSE(tile.hasCustomImage());
    // 16,16 is the middle of the 32 pixel standard image, which the tile kept while the custom one
    // covered it.
    EXPECT_TRUE(isBlue(pixelAt(tile.composedIcon(), 16, 16)));
}
