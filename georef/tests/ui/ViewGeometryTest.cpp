#include "georef/ui/ViewGeometry.h"

#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace georef::ui;

// Sheet copies: which sheets reach the panel and which part of each.
struct CopyCase {
    const char* name;
    SheetGeometry sheets;
    ViewFrame frame;
    std::int32_t cacheLastCol;
    std::int32_t cacheLastRow;
    std::vector<SheetCopy> expected; // col, row, srcLeft, srcTop, width, height, dstLeft, dstTop
};

const CopyCase kCopyCases[] = {
    // 1000 x 800 sheets, overlap 20: columns 1..2, rows 0..1.
    {"twoByTwo",
     {1000, 800, 20, 20},
     {5000, 4000, 5000, 4000, 600, 400, 1500, 700},
     2,
     1,
     {{1, 0, 520, 20, 460, 80, 0, 320},
      {1, 1, 520, 480, 460, 320, 0, 0},
      {2, 0, 0, 20, 140, 80, 460, 320},
      {2, 1, 0, 480, 140, 320, 460, 0}}},
    // The panel lies inside the strip columns 0 and 1 share: column 0 supplies it.
    {"insideSharedStrip",
     {1000, 1000, 100, 0},
     {5000, 5000, 5000, 5000, 50, 50, 920, 0},
     0,
     0,
     {{0, 0, 920, 950, 50, 50, 0, 0}}},
    // Right edge exactly on a column boundary: the next column is not used.
    {"edgeOnBoundary",
     {1000, 1000, 0, 0},
     {5000, 5000, 5000, 5000, 1000, 1000, 1000, 0},
     1,
     0,
     {{1, 0, 0, 0, 1000, 1000, 0, 0}}},
    // Map smaller than the panel: only sheet (0, 0), drawn at the panel's bottom-left.
    {"mapSmallerThanPanel",
     {300, 200, 10, 10},
     {300, 200, 300, 200, 600, 400, 0, 0},
     0,
     0,
     {{0, 0, 0, -200, 600, 400, 0, 0}}},
};

class SheetCopiesTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SheetCopiesTest, SourceAndDestinationRectangles) {
    const CopyCase& c = GetParam();
    const auto copies = sheetCopies(c.frame, c.sheets, c.cacheLastCol, c.cacheLastRow);
    ASSERT_EQ(copies.size(), c.expected.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const SheetCopy& got = copies[i];
        const SheetCopy& want = c.expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.col, want.col);
        EXPECT_EQ(got.row, want.row);
        EXPECT_EQ(got.srcLeft, want.srcLeft);
        EXPECT_EQ(got.srcTop, want.srcTop);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.dstLeft, want.dstLeft);
        EXPECT_EQ(got.dstTop, want.dstTop);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetCopiesTest, ::testing::ValuesIn(kCopyCases), testing_support::RowName());

struct RangeCase {
    const char* name;
    std::int32_t mapSize, off, extent, step, overlap;
    std::int32_t first, last;
};

const RangeCase kRangeCases[] = {
    {"spansTwo", 5000, 1500, 600, 980, 20, 1, 2},
    {"farEdgeInOverlap", 5000, 0, 990, 980, 20, 0, 0},
    {"edgeOnBoundary", 5000, 1000, 1000, 1000, 0, 1, 1},
    {"insideSharedStrip", 5000, 920, 50, 900, 100, 0, 0},
    {"extentWithinOverlap", 5000, 0, 50, 900, 100, 0, 0},
    {"mapNotLarger", 600, 0, 600, 100, 0, 0, 0},
    {"noUsableStep", 5000, 300, 100, 0, 100, 0, 0},
};

class CacheRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CacheRangeTest, FirstAndLastSheet) {
    const RangeCase& c = GetParam();
    const AxisRange range = cacheRange(c.mapSize, c.off, c.extent, c.step, c.overlap);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheRangeTest, ::testing::ValuesIn(kRangeCases), testing_support::RowName());

TEST(LevelChange, KeepsThePanelCentre) {
    EXPECT_EQ(levelChangeOffset(100, 600, 2.0f, 2000), 500);
    // Back to the coarser level, and clamped at both ends.
    EXPECT_EQ(levelChangeOffset(500, 600, 0.5f, 1000), 100);
    EXPECT_EQ(levelChangeOffset(1400, 600, 2.0f, 2000), 1400);
    EXPECT_EQ(levelChangeOffset(0, 600, 0.5f, 1000), 0);
    EXPECT_EQ(levelChangeOffset(300, 600, 2.0f, 500), 0);
}

TEST(ScrollClamp, IntoTheMap) {
    EXPECT_EQ(clampOffset(1401, 2000, 600), 1400);
    EXPECT_EQ(clampOffset(-1, 2000, 600), 0);
    EXPECT_EQ(clampOffset(250, 500, 600), 0);
    // The vertical bar one past its last page gives 0, not -1.
    EXPECT_EQ(clampOffset(2000 - 600 - 1401, 2000, 600), 0);
}

TEST(PixelSystems, DetailedToPanelAndBack) {
    // Level half the detailed size, panel 400 x 300 at offsets (100, 50).
    ViewFrame f{1000, 800, 2000, 1600, 400, 300, 100, 50};
    const PanelPoint p = DetailedToPanel(f, 500, 400);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.yb, 150);
    EXPECT_TRUE(visibleOnPanel(f, p));
    const DetailedPoint d = PanelToDetailed(f, 150, 300 - 150);
    EXPECT_EQ(d.x, 500);
    EXPECT_EQ(d.y, 400);
    // Truncation toward zero: -0.5 lands on the edge, which the overlays leave out.
    ViewFrame g{1000, 800, 2000, 1600, 400, 300, 1, 0};
    const PanelPoint edge = DetailedToPanel(g, 1, 10);
    EXPECT_EQ(edge.x, 0);
    EXPECT_FALSE(visibleOnPanel(g, edge));
    EXPECT_FALSE(visibleOnPanel(g, {10, 300}));
    EXPECT_TRUE(visibleOnPanel(g, {1, 299}));
    // Far outside values saturate instead of wrapping.
    ViewFrame one{1000, 800, 1000, 800, 400, 300, -100, 0};
    EXPECT_EQ(DetailedToPanel(one, std::numeric_limits<std::int32_t>::max(), 0).x,
              std::numeric_limits<std::int32_t>::max());
}

TEST(RouteMarker, CornersAtCourseZeroAndNinety) {
    const auto north = routeMarkerCorners(100, 100, 0, 3);
    ASSERT_EQ(north.size(), 5u);
    const std::int32_t expectedNorth[5][2] = {{97, 97}, {97, 103}, {103, 103}, {103, 97}, {100, 92}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(north[i].x, expectedNorth[i][0]) << i;
        EXPECT_EQ(north[i].y, expectedNorth[i][1]) << i;
    }
    const auto east = routeMarkerCorners(100, 100, 90, 3);
    EXPECT_EQ(east[4].x, 107); // tip to the right
    EXPECT_EQ(east[4].y, 100);
}

} // namespace
