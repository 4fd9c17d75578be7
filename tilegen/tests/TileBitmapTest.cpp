/*
 * Tests that tile views are saved as 8-bit halftone bitmaps, and that a reused view shows nothing
 * of its previous tile. The first test checks the file header, the palette and the bottom-up row
 * order byte by byte, then reloads the file through QImage. There it checks each colour against a
 * brute-force nearest-palette search. The pool tests call ReleaseSpareTileViews before each case,
 * so the next NewTileView or DrawTileView takes the view just saved or recycled; comparing pixel
 * pointers confirms this. The last test covers the two refusals: a wrong size and a path that
 * cannot be created.
 */
#include "tilegen/core/TileBitmap.h"

#include "platform/images/HalftonePalette.h"
#include "platform/mapcontrol/MapCore.h"
#include "platform/vcl/Errors.h"
#include "testing/TempDir.h"
#include "tilegen/core/TileGrid.h"
#include "tilegen/tests/MapFixture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using testing_support::readFile;
using testing_support::TempDir;

// Reads four bytes at `at` as an unsigned word in host order; the caller keeps at + 4 within
// `bytes`.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4); // the test host is little-endian
    return v;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

// Independent reference for the writer's colour lookup: it returns the palette entry with the
// smallest squared distance over the three low bytes.
std::uint32_t nearestByBruteForce(std::uint32_t rgb) {
    const auto& palette = platform::images::halftonePalette();
    std::uint32_t best = palette[0];
    // -1 means no candidate yet, because real distances are never negative.
    long bestDistance = -1;
    for (const std::uint32_t p : palette) {
        long d = 0;
        // Shifts 0, 8 and 16 take the low, middle and high colour byte, so the top byte of a
        // palette entry is never compared.
        for (int shift = 0; shift < 24; shift += 8) {
            const long diff =
                static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((p >> shift) & 0xFF);
            d += diff * diff;
        }
        // The strict less-than keeps the first of equally near entries, so ties go to the lower
        // palette index.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

// The view is red in its top-left quarter and white elsewhere, with two single pixels whose
// colours need not lie in the palette.
TEST(TileBitmapTest, WritesAnEightBitHalftoneBitmap) {
    TempDir dir;
    QImage view(768, 768, QImage::Format_RGB32);
    view.fill(Qt::white);
    for (int y = 0; y < 384; ++y) {
        for (int x = 0; x < 384; ++x) {
            view.setPixel(x, y, 0xFFFF0000);
        }
    }
    view.setPixel(767, 767, 0xFF123456);
    view.setPixel(400, 10, 0xFF7F7F7F);
    const auto path = dir / "demoA0_00_00.bmp";
    tilegen::WriteTileBitmap(view, path);

    const std::string bytes = readFile(path);
    // 14-byte file header + 40-byte info header + 256 four-byte palette entries (1024) + one byte
    // per pixel; 768 is a multiple of 4, so rows carry no padding: 590902 bytes.
    ASSERT_EQ(bytes.size(), 14u + 40u + 1024u + 768u * 768u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(le32(bytes, 2), bytes.size());
    // 14 + 40 + 1024 = 1078.
    EXPECT_EQ(le32(bytes, 10), 1078u);                          // pixels after the palette
    EXPECT_EQ(le32(bytes, 14), 40u);                            // header size
    EXPECT_EQ(static_cast<std::int32_t>(le32(bytes, 18)), 768); // width
    EXPECT_EQ(static_cast<std::int32_t>(le32(bytes, 22)), 768); // height, bottom-up
    EXPECT_EQ(le16(bytes, 26), 1);                              // planes
    EXPECT_EQ(le16(bytes, 28), 8);                              // bits per pixel
    EXPECT_EQ(le32(bytes, 30), 0u);                             // uncompressed
    const auto& palette = platform::images::halftonePalette();
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(le32(bytes, 54 + 4 * i), palette[i]) << "entry " << i; // B, G, R, 0
    }
    // The view's top row is the file's last row.
    const auto topLeft = static_cast<unsigned char>(bytes[1078 + 767 * 768]);
    // Pure red must land on an exact palette entry, not merely a near one.
    EXPECT_EQ(palette[topLeft], 0xFF0000u);

    QImage back;
    ASSERT_TRUE(back.load(QString::fromStdString(path.string())));
    EXPECT_EQ(back.size(), QSize(768, 768));
    EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(back.pixel(383, 383) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(back.pixel(384, 384) & 0xFFFFFF, 0xFFFFFFu);
    // Colours off the palette must map to the entry the brute-force search picks.
    EXPECT_EQ(back.pixel(767, 767) & 0xFFFFFF, nearestByBruteForce(0x123456));
    EXPECT_EQ(back.pixel(400, 10) & 0xFFFFFF, nearestByBruteForce(0x7F7F7F));
}

TEST(TileBitmapTest, AViewSavedOrGivenBackComesBackWhite) {
    // A drawn view's memory is used again for the next tile: the drawing must not show through
    // there, and saving must map the drawing before it is made white.
    TempDir dir;
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "given back unsaved");
        // With the spare pool empty, the NewTileView after the save or recycle can only reuse the
        // view drawn here.
        tilegen::ReleaseSpareTileViews();
        QImage drawn = tilegen::NewTileView();
        ASSERT_EQ(drawn.size(), QSize(768, 768));
        drawn.fill(0xFF204080);
        drawn.setPixel(767, 767, 0xFFFF0000);
        // Kept only to compare addresses later; `drawn` is not read after it is moved.
        const auto* const bits = reinterpret_cast<const std::uint32_t*>(drawn.constBits());
        const auto path = dir / "demoA0_00_00.bmp";
        if (saved) {
            tilegen::SaveTileView(std::move(drawn), path);
            QImage back;
            ASSERT_TRUE(back.load(QString::fromStdString(path.string())));
            // The saved file still shows the drawing, so the colours were mapped before the view
            // was whitened.
            EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, nearestByBruteForce(0x204080));
            EXPECT_EQ(back.pixel(766, 767) & 0xFFFFFF, nearestByBruteForce(0x204080));
            EXPECT_EQ(back.pixel(767, 767) & 0xFFFFFF, 0xFF0000u);
        } else {
            tilegen::RecycleTileView(std::move(drawn));
        }
        const QImage next = tilegen::NewTileView();
        EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(next.constBits()), bits) << "the same memory";
        for (int y = 0; y < next.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(next.constScanLine(y));
            for (int x = 0; x < next.width(); ++x) {
                // ASSERT stops at the first non-white pixel instead of reporting up to 589824
                // failures.
                ASSERT_EQ(row[x] & 0xFFFFFF, 0xFFFFFFu) << x << ", " << y;
            }
        }
    }
    // Empties the pool so no view from this test is handed to a later one.
    tilegen::ReleaseSpareTileViews();
}

TEST(TileBitmapTest, AViewDrawnAgainShowsNothingOfItsLastTile) {
    // Views are drawn on without a background of their own: a view drawn full of the map and then
    // saved or given back holds, drawn again half off the map, exactly what a fresh image filled
    // white before drawing holds.
    TempDir dir;
    const tilegen_testing::Rect area{37.5, 55.7, 37.6, 55.8};
    platform::mapcontrol::MapCore map;
    map.GeoSet(tilegen_testing::writeGeoSet(dir / "map", {tilegen_testing::polygonWkt(area)}).string());
    // The 0.1-degree area spans four views, so a view centred on it lies wholly inside the green
    // polygon.
    map.Zoom(tilegen_testing::zoomForWidth(map, area.xMin, area.xMax, 4 * 768)); // the area 4 views across
    const double middleY = (area.yMin + area.yMax) / 2;
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "given back unsaved");
        tilegen::ReleaseSpareTileViews();
        map.CenterX((area.xMin + area.xMax) / 2);
        map.CenterY(middleY);
        QImage full = tilegen::DrawTileView(map);
        ASSERT_EQ(full.pixel(0, 0) & 0xFFFFFF, 0x00FF00u) << "the view lies inside the area";
        const auto* const bits = full.constBits();
        if (saved) {
            tilegen::SaveTileView(std::move(full), dir / "full.bmp");
        } else {
            tilegen::RecycleTileView(std::move(full));
        }

        // Centred on the east edge, the view's right half lies beyond the polygon.
        map.CenterX(area.xMax); // the east half of the view is off the map
        const QImage again = tilegen::DrawTileView(map);
        ASSERT_EQ(again.constBits(), bits) << "the same memory";
        QImage fresh(tilegen::TileSize, tilegen::TileSize, QImage::Format_RGB32);
        // The black fill shows that any white in `fresh` comes from PaintTo, not from the fill.
        fresh.fill(Qt::black);
        map.PaintTo(fresh);
        EXPECT_EQ(fresh.pixel(767, 0) & 0xFFFFFF, 0xFFFFFFu);
        // Both images go through the same writer, so equal results mean the reused view holds the
        // same picture as a freshly painted one.
        EXPECT_TRUE(tilegen::WriteTileBitmap(again, dir / "again.bmp") ==
                    tilegen::WriteTileBitmap(fresh, dir / "fresh.bmp"));
    }
    tilegen::ReleaseSpareTileViews();
}

// A 700-pixel-wide image is not a tile, and a folder that does not exist makes file creation fail.
TEST(TileBitmapTest, RefusesWhatCannotBeATile) {
    TempDir dir;
    EXPECT_THROW(tilegen::WriteTileBitmap(QImage(700, 768, QImage::Format_RGB32), dir / "a.bmp"),
                 platform::vcl::Exception);
    QImage view(768, 768, QImage::Format_RGB32);
    view.fill(Qt::white);
    EXPECT_THROW(tilegen::WriteTileBitmap(view, dir / "missing" / "a.bmp"), platform::vcl::FileCreateError);
}

} // namespace
