#include "georef/ui/TmPanel.h"
#include "georef/core/MapLoading.h"
#include "georef/tests/ui/PanelFixture.h"

#include "platform/images/Bmp.h"
#include "platform/images/Gif.h"
#include "platform/vcl/Convert.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

using georef::ui::TmPanel;
using georef_fixture::FakeHost;
using georef_fixture::mapPixelColour;
using georef_fixture::PyramidLayout;

// Two levels of 128 x 96 sheets overlapping by 16 x 12: 400 x 300 and 800 x 600 pixels.
PyramidLayout twoLevels() {
    PyramidLayout layout;
    layout.overlapX = 16;
    layout.overlapY = 12;
    layout.levels = {{400, 300, 128, 96}, {800, 600, 128, 96}};
    return layout;
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override { platform::vcl::setDecimalSeparator('.'); }

    void load(const PyramidLayout& layout, int width, int height) {
        georef_fixture::writePyramid(dir.path(), layout);
        map = georef_fixture::mapStateOf(dir.path(), layout);
        panel = std::make_unique<TmPanel>(nullptr, host);
        panel->resize(width, height);
        panel->setMap(&map);
    }

    void show(int level, int offX, int offY) {
        panel->Level = level;
        panel->ViewOffsetX = offX;
        panel->ViewOffsetY = offY;
        panel->PaintMode = 1;
        panel->LoadVisibleSheets(true);
        panel->Paint();
    }

    QRgb pixel(int x, int y) const { return panel->offscreen().pixel(x, y) | 0xFF000000u; }

    // Whether every sampled panel pixel shows the map pixel of the level under it.
    ::testing::AssertionResult showsMap(int level, int offX, int offY) const {
        const int h = panel->height();
        for (int y = 0; y < h; y += 5) {
            for (int x = 0; x < panel->width(); x += 7) {
                const QRgb want = mapPixelColour(level, offX + x, offY + h - 1 - y);
                if (pixel(x, y) != want) {
                    return ::testing::AssertionFailure() << "panel pixel (" << x << ", " << y << ") is "
                                                         << std::hex << pixel(x, y) << ", map pixel " << want;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    testing_support::TempDir dir;
    FakeHost host;
    georef::MapState map;
    std::unique_ptr<TmPanel> panel;
};

struct ViewCase {
    const char* name;
    int level;
    int offX;
    int offY;
};

const ViewCase kViewCases[] = {
    {"southWestCorner", 0, 0, 0}, {"northEastCorner", 0, 200, 150},   {"acrossOverlaps", 1, 333, 217},
    {"lastSheets", 1, 600, 450},  {"edgeOnSheetBoundary", 1, 24, 72}, // right edge at 224 = 2 * 112, top edge
                                                                      // at 222 = 2 * 84 + 54
};

class PanelViewTest : public PanelTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(PanelViewTest, EveryPixelShowsTheMapPixelUnderIt) {
    load(twoLevels(), 200, 150);
    const ViewCase& c = GetParam();
    show(c.level, c.offX, c.offY);
    EXPECT_TRUE(showsMap(c.level, c.offX, c.offY));
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelViewTest, ::testing::ValuesIn(kViewCases), testing_support::RowName());

TEST_F(PanelTest, MapSmallerThanThePanelSitsBottomLeftOnWhite) {
    PyramidLayout layout;
    layout.levels = {{100, 80, 128, 96}};
    load(layout, 200, 150);
    show(0, 0, 0);
    EXPECT_EQ(panel->cache().range(), (georef::ui::SheetCache::Range{0, 0, 0, 0}));
    // Sheet (0, 0) is 128 x 96: its image fills the bottom-left corner, the rest is white.
    EXPECT_EQ(pixel(5, 149), mapPixelColour(0, 5, 0));
    EXPECT_EQ(pixel(127, 150 - 96), mapPixelColour(0, 127, 95));
    EXPECT_EQ(pixel(150, 100), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(PanelTest, MissingSheetIsWhiteAndNeighboursDrawn) {
    PyramidLayout layout = twoLevels();
    layout.missing = {{0, 1, 0}, {0, 0, 1}};
    load(layout, 200, 150);
    show(0, 0, 0);
    // Sheet (1, 0) covers x 112 .. 239; its own part starts where sheet (0, 0)'s ends.
    EXPECT_EQ(pixel(150, 140), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(50, 20), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(50, 140), mapPixelColour(0, 50, 9));
    EXPECT_EQ(pixel(150, 20), mapPixelColour(0, 150, 129));
    // The missing sheets share one white image rather than holding one each.
    const QImage* a = panel->cache().image(1, 0);
    const QImage* b = panel->cache().image(0, 1);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->constBits(), b->constBits());
}

// What stands under a sheet's name instead of a GIF.
struct BadSheetCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
};

const BadSheetCase kBadSheets[] = {
    {"Undecodable", [](const auto& p) { testing_support::writeFile(p, "GIF89a broken"); }},
    // Never opened for reading: a FIFO would hold the paint for ever.
    {"Fifo",
     [](const auto& p) {
         std::filesystem::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
     }},
};

class PanelBadSheetTest : public PanelTest, public ::testing::WithParamInterface<BadSheetCase> {};

TEST_P(PanelBadSheetTest, DrawsNothing) {
    // A panel smaller than a sheet is never cleared, so what the last paint left shows through.
    load(twoLevels(), 100, 80);
    show(0, 0, 0);
    ASSERT_TRUE(showsMap(0, 0, 0));
    GetParam().make(dir / "demo0_01_00.gif");
    panel->ScrollBarHScroll(TmPanel::kEndScroll, 120);
    EXPECT_EQ(panel->ViewOffsetX, 120);
    EXPECT_EQ(panel->cache().range().firstCol, 1);
    EXPECT_TRUE(showsMap(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelBadSheetTest, ::testing::ValuesIn(kBadSheets),
                         testing_support::RowName());

// The largest sheet a pyramid may have, as its loader admits it: every part of it is shown, and it
// is held at one byte a pixel.
TEST_F(PanelTest, LargestSheetIsShownEverywhere) {
    PyramidLayout layout;
    layout.levels = {{8192, 8192, 8192, 8192}};
    const georef::MapLoadResult loaded = georef::loadMap(georef_fixture::writePyramid(dir.path(), layout));
    ASSERT_FALSE(loaded.rejected) << loaded.message;
    map = loaded.state;
    panel = std::make_unique<TmPanel>(nullptr, host);
    panel->resize(200, 150);
    panel->setMap(&map);
    for (const auto& [offX, offY] : {std::pair{0, 0}, {4000, 4100}, {7992, 8042}}) {
        show(0, offX, offY);
        EXPECT_TRUE(showsMap(0, offX, offY)) << offX << ", " << offY;
    }
    const QImage* sheet = panel->cache().image(0, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->format(), QImage::Format_Indexed8);
}

// Sheet files larger than the sheet size of the InfFile, as a GIF and as bitmaps of 8 and 24 bits:
// each keeps only the part of the sheet size that is drawn, a palette one at one byte a pixel.
struct OversizedSheetCase {
    const char* name;
    // Writes the indices (fixture palette) of a width x height sheet file.
    std::function<void(const std::filesystem::path&, int, int, const std::vector<std::uint8_t>&)> write;
    QImage::Format held;
};

std::array<std::uint32_t, 256> fixturePalette() {
    std::array<std::uint32_t, 256> palette{};
    for (int i = 0; i < 216; ++i) {
        palette[static_cast<std::size_t>(i)] =
            georef_fixture::paletteColour(static_cast<std::uint8_t>(i)) & 0xFFFFFFu;
    }
    return palette;
}

const OversizedSheetCase kOversizedSheets[] = {
    {"Gif",
     [](const auto& path, int w, int h, const auto& indices) {
         georef_fixture::writeGif(path, w, h,
                                  [&](int x, int y) { return indices[static_cast<std::size_t>(y * w + x)]; });
     },
     QImage::Format_Indexed8},
    {"EightBitBitmap",
     [](const auto& path, int w, int h, const auto& indices) {
         platform::images::writeBmp8(path, w, h, indices.data(), fixturePalette());
     },
     QImage::Format_Indexed8},
    {"TwentyFourBitBitmap",
     [](const auto& path, int w, int h, const auto& indices) {
         const auto palette = fixturePalette();
         platform::images::Image image(w, h);
         for (std::size_t i = 0; i < indices.size(); ++i) {
             image.pixels[i] = palette[indices[i]];
         }
         platform::images::writeBmp(path, image, platform::images::PixelFormat::Bits24);
     },
     QImage::Format_RGB32},
};

class PanelOversizedSheetTest : public PanelTest, public ::testing::WithParamInterface<OversizedSheetCase> {};

TEST_P(PanelOversizedSheetTest, KeepsOnlyTheSheetSize) {
    load(twoLevels(), 200, 150);
    // Every sheet of level 0 grows by 300 columns east and 200 rows south of another colour.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (!entry.path().filename().string().starts_with("demo0_")) {
            continue;
        }
        const platform::images::Image sheet = platform::images::readGif(entry.path());
        const int w = sheet.width + 300;
        const int h = sheet.height + 200;
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 200);
        for (int y = 0; y < sheet.height; ++y) {
            for (int x = 0; x < sheet.width; ++x) {
                indices[static_cast<std::size_t>(y * w + x)] = georef_fixture::paletteIndex(sheet.at(x, y));
            }
        }
        std::filesystem::remove(entry.path());
        GetParam().write(entry.path(), w, h, indices);
    }
    for (const auto& [offX, offY] : {std::pair{0, 0}, {150, 100}, {200, 150}}) {
        show(0, offX, offY);
        EXPECT_TRUE(showsMap(0, offX, offY)) << offX << ", " << offY;
        const auto& range = panel->cache().range();
        for (int c = range.firstCol; c <= range.lastCol; ++c) {
            for (int r = range.firstRow; r <= range.lastRow; ++r) {
                const QImage* held = panel->cache().image(c, r);
                ASSERT_NE(held, nullptr);
                EXPECT_EQ(held->size(), QSize(128, 96)) << c << ", " << r;
                EXPECT_EQ(held->format(), GetParam().held) << c << ", " << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelOversizedSheetTest, ::testing::ValuesIn(kOversizedSheets),
                         testing_support::RowName());

TEST_F(PanelTest, SheetsOfOddWidthAreShown) {
    // Rows of 125 bytes: the decoded sheet is drawn from rows that are not 4-byte aligned.
    PyramidLayout layout = twoLevels();
    layout.levels = {{400, 300, 125, 97}};
    load(layout, 200, 150);
    show(0, 133, 71);
    EXPECT_TRUE(showsMap(0, 133, 71));
}

TEST_F(PanelTest, BitmapUnderASheetNameIsShown) {
    load(twoLevels(), 200, 150);
    // The same pixels as a 24-bit bitmap: held four bytes a pixel, drawn alike.
    const auto sheet = dir / "demo0_00_00.gif";
    platform::images::writeBmp(sheet, platform::images::readGif(sheet),
                               platform::images::PixelFormat::Bits24);
    show(0, 0, 0);
    EXPECT_EQ(panel->cache().image(0, 0)->format(), QImage::Format_RGB32);
    EXPECT_TRUE(showsMap(0, 0, 0));
}

TEST_F(PanelTest, ScrollWithinTheCachedRangeReadsNoFile) {
    load(twoLevels(), 200, 150);
    show(1, 0, 0);
    const auto read = panel->cache().filesRead();
    panel->ScrollBarHScroll(1, 5);
    panel->ScrollBarVScroll(1, 600 - 150 - 3);
    EXPECT_EQ(panel->ViewOffsetX, 5);
    EXPECT_EQ(panel->ViewOffsetY, 3);
    EXPECT_EQ(panel->cache().filesRead(), read);
    EXPECT_TRUE(showsMap(1, 5, 3));
    panel->ScrollBarHScroll(TmPanel::kEndScroll, 300);
    EXPECT_GT(panel->cache().filesRead(), read);
    EXPECT_TRUE(showsMap(1, 300, 3));
}

TEST_F(PanelTest, ScrollStepsPaintSheetsOnlyUntilTheScrollEnds) {
    load(twoLevels(), 200, 150);
    host.routes = {{400, 300, 0}};
    show(1, 300, 225);
    const int walks = host.routeWalks;
    panel->ScrollBarHScroll(0, 310);
    EXPECT_EQ(panel->PaintMode, 2);
    EXPECT_EQ(host.routeWalks, walks);
    EXPECT_EQ(host.tieWalks, walks);
    panel->ScrollBarHScroll(TmPanel::kEndScroll, 310);
    EXPECT_EQ(panel->PaintMode, 1);
    EXPECT_EQ(host.routeWalks, walks + 1);
    EXPECT_EQ(host.tieWalks, walks + 1);
}

TEST_F(PanelTest, ScrollPositionsAreClampedIntoTheMap) {
    load(twoLevels(), 200, 150);
    show(1, 0, 0);
    panel->ScrollBarHScroll(TmPanel::kEndScroll, 700);
    EXPECT_EQ(panel->ViewOffsetX, 600);
    // The vertical bar is inverted; a position one past its last page gives 0, not -1.
    panel->ScrollBarVScroll(TmPanel::kEndScroll, 451);
    EXPECT_EQ(panel->ViewOffsetY, 0);
    panel->ScrollBarVScroll(TmPanel::kEndScroll, 0);
    EXPECT_EQ(panel->ViewOffsetY, 450);
}

TEST_F(PanelTest, LevelChangeKeepsTheCentreAndStopsAtTheEnds) {
    load(twoLevels(), 200, 150);
    show(0, 100, 50);
    panel->ChangeLevel(+1);
    EXPECT_EQ(panel->Level, 1);
    EXPECT_EQ(panel->ViewOffsetX, 300); // (100 + 100) * 2 - 100
    EXPECT_EQ(panel->ViewOffsetY, 175); // (75 + 50) * 2 - 75
    EXPECT_TRUE(showsMap(1, 300, 175));
    const int walks = host.routeWalks;
    panel->ChangeLevel(+1);
    EXPECT_EQ(panel->Level, 1);
    EXPECT_EQ(panel->ViewOffsetX, 300);
    EXPECT_EQ(host.routeWalks, walks);
    panel->ChangeLevel(-1);
    panel->ChangeLevel(-1);
    EXPECT_EQ(panel->Level, 0);
    EXPECT_EQ(panel->ViewOffsetX, 100);
    EXPECT_TRUE(showsMap(0, 100, 50));
}

TEST_F(PanelTest, NothingHappensBeforeAMapIsLoaded) {
    panel = std::make_unique<TmPanel>(nullptr, host);
    panel->resize(200, 150);
    panel->ScrollBarHScroll(TmPanel::kEndScroll, 50);
    panel->ChangeLevel(+1);
    panel->MouseDown(Qt::LeftButton, true, 10, 10);
    panel->MouseUp(Qt::RightButton, false, 10, 10);
    panel->Paint();
    EXPECT_EQ(panel->PaintMode, 0);
    EXPECT_EQ(panel->ViewOffsetX, 0);
    EXPECT_EQ(panel->Level, 0);
    EXPECT_TRUE(host.manualAppends.empty());
    EXPECT_EQ(host.routeWalks, 0);
}

TEST_F(PanelTest, RouteMarkersAndTiePointsOverTheSheets) {
    load(twoLevels(), 200, 150);
    // Level 1 is the detailed level: detailed pixel (x, y) is on panel (x - 300, 150 - (y - 225)).
    host.routes = {{400, 300, 0}, {300, 300, 0}}; // the second lies on the panel's left edge
    host.tiePoints = {{1, 450, 320, 440, 330}, {2, 320, 250, 100, 250}};
    show(1, 300, 225);
    EXPECT_EQ(pixel(100, 75), qRgb(0, 255, 0));
    EXPECT_EQ(pixel(1, 75), mapPixelColour(1, 301, 225 + 74));
    // Tie point 1: the square at the grid's place, the circle at the true place, label above.
    EXPECT_EQ(pixel(140, 45), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(150, 55), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(163, 60 - 16), qRgb(0xE8, 0xE3, 0xC1));
    // Tie point 2's grid place is off the panel: nothing of it is drawn.
    EXPECT_EQ(pixel(20, 125), mapPixelColour(1, 320, 225 + 24));
}

TEST_F(PanelTest, ClickShowsTheRoutePointAndShiftDragMakesATiePoint) {
    load(twoLevels(), 200, 150);
    FakeHost::Route route;
    route.PixelX = 400;
    route.PixelY = 300;
    route.PositionX = 37.5;
    route.PositionY = 55.25;
    host.routes = {route};
    show(1, 300, 225);
    // Panel (103, 78) is detailed (403, 297): within 4 pixels on both axes.
    panel->MouseDown(Qt::LeftButton, false, 103, 78);
    ASSERT_EQ(host.statusTexts.size(), 1u);
    EXPECT_EQ(host.statusTexts[0], QString("ID:7  Долгота: 37.5  Широта: 55.25"));
    EXPECT_FALSE(panel->dragActive());
    panel->MouseDown(Qt::LeftButton, false, 104, 75); // detailed 404: outside the pick square
    EXPECT_EQ(host.statusTexts.size(), 1u);

    panel->MouseDown(Qt::LeftButton, true, 100, 75);
    EXPECT_TRUE(panel->dragActive());
    panel->MouseMove(true, 120, 90);
    panel->MouseUp(Qt::LeftButton, false, 120, 90); // released without Shift: still pending
    EXPECT_TRUE(panel->dragActive());
    EXPECT_TRUE(host.tieAppends.empty());
    panel->MouseUp(Qt::LeftButton, true, 130, 60);
    ASSERT_EQ(host.tieAppends.size(), 1u);
    EXPECT_EQ(host.tieAppends[0].x, 430);
    EXPECT_EQ(host.tieAppends[0].y, 315);
    EXPECT_DOUBLE_EQ(host.tieAppends[0].lon, 37.5);
    EXPECT_DOUBLE_EQ(host.tieAppends[0].lat, 55.25);
    EXPECT_FALSE(panel->dragActive());
}

TEST_F(PanelTest, PickToleranceGrowsOnCoarserLevels) {
    load(twoLevels(), 200, 150);
    FakeHost::Route route;
    route.PixelX = 400;
    route.PixelY = 300;
    route.PositionX = 37.5;
    host.routes = {route};
    show(0, 100, 75);
    // Level 0 is half the detailed size: panel (103, 78) is detailed (406, 294), within 8.
    panel->MouseDown(Qt::LeftButton, true, 103, 78);
    EXPECT_TRUE(panel->dragActive());
    // A click on nothing ends the pending drag.
    panel->MouseDown(Qt::LeftButton, false, 10, 10);
    EXPECT_FALSE(panel->dragActive());
    EXPECT_EQ(host.statusTexts.size(), 1u);
}

TEST_F(PanelTest, ShiftRightClickOnARoutePointMakesATiePointAndWestOfZeroNoDrag) {
    load(twoLevels(), 200, 150);
    FakeHost::Route east;
    east.PixelX = 400;
    east.PixelY = 300;
    east.PositionX = 37.5;
    FakeHost::Route west = east;
    west.PixelX = 350;
    west.PositionX = -0.5;
    host.routes = {east, west};
    show(1, 300, 225);
    panel->MouseDown(Qt::RightButton, true, 100, 75);
    panel->MouseUp(Qt::RightButton, true, 100, 75);
    EXPECT_EQ(host.tieAppends.size(), 1u);
    EXPECT_TRUE(host.manualAppends.empty());
    // A route point at a longitude of 0 or less is shown but starts no drag.
    panel->MouseDown(Qt::LeftButton, true, 50, 75);
    EXPECT_EQ(host.statusTexts.size(), 2u);
    EXPECT_FALSE(panel->dragActive());
}

TEST_F(PanelTest, RightClickAddsAManualRoutePointPointingNorth) {
    load(twoLevels(), 200, 150);
    show(1, 300, 225);
    panel->MouseUp(Qt::RightButton, false, 50, 40);
    ASSERT_EQ(host.manualAppends.size(), 1u);
    EXPECT_EQ(host.manualAppends[0].x, 350);
    EXPECT_EQ(host.manualAppends[0].y, 335);
    EXPECT_EQ(pixel(50, 40), qRgb(0, 255, 0));
    // The tip points north: drawn over above the square, sheet colour below it.
    EXPECT_NE(pixel(50, 34), mapPixelColour(1, 350, 225 + 149 - 34));
    EXPECT_EQ(pixel(50, 46), mapPixelColour(1, 350, 225 + 149 - 46));
}

} // namespace
