/*
 * Checks the tile grid's arithmetic: the zoom series, scale letters, tile counts, pixel spans and
 * zoom codes. It also checks the bytes of region files built from scaled bounds. The region cases
 * run as a parameterised suite named by their first field, and each case expects the file as a
 * list of little-endian 32-bit words.
 */
#include "tilegen/core/TileGrid.h"
#include "tilegen/core/RegionFile.h"

#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tilegen;

TEST(TileGridTest, ZoomSeriesDividesOneQuotientAfterAnother) {
    EXPECT_EQ(ScaleZoomOf(10, 2, 0), 10);
    // 10 / 2 / 2 / 2 = 1.25.
    EXPECT_EQ(ScaleZoomOf(10, 2, 3), 1.25);
    double expected = 7.0;
    for (int i = 0; i < 3; ++i) {
        expected = expected / 3.0;
    }
    // Built by dividing three times rather than 7 / 27, because the series must divide one
    // quotient after another and the two can differ in the last bit.
    EXPECT_EQ(ScaleZoomOf(7, 3, 3), expected);
    EXPECT_EQ(ScaleLetter(0), 'A');
    EXPECT_EQ(ScaleLetter(25), 'Z');
}

TEST(TileGridTest, TilesCoverTheExtentWithWholeTiles) {
    EXPECT_EQ(TilesAcross(0), 0);
    EXPECT_EQ(TilesAcross(1), 1);
    EXPECT_EQ(TilesAcross(768), 1);
    EXPECT_EQ(TilesAcross(769), 2);
    EXPECT_EQ(TilesAcross(1536), 2);
    EXPECT_EQ(TilesAcross(1000), 2);
    EXPECT_EQ(TilesAcross(700), 1);
    // 2147483520 / 768 = 2796202.5, and the half tile makes a whole extra column.
    EXPECT_EQ(TilesAcross(2147483520.0f), 2796203);
}

TEST(TileGridTest, PixelSpanTruncatesTheExactDifference) {
    // 1000.75 - 0.5 = 1000.25, truncated to 1000.
    EXPECT_EQ(PixelSpan(1000.75f, 0.5f), 1000.0f);
    EXPECT_EQ(PixelSpan(-700.0f, 0.0f), 700.0f); // the north edge has the smaller screen y
    EXPECT_EQ(PixelSpan(-0.5f, 0.25f), 0.0f);
    // 76800.998 pixels: a float difference rounds to 76801 and would add a 101st tile column.
    EXPECT_EQ(PixelSpan(50385.7f, -26415.298f), 76800.0f);
    EXPECT_EQ(TilesAcross(PixelSpan(50385.7f, -26415.298f)), 100);
    // A span of 6e9 does not fit in 32 bits and is clamped to the largest int32.
    EXPECT_EQ(PixelSpan(3.0e9f, -3.0e9f), 2147483647.0f);
    // A NaN edge yields no span at all.
    EXPECT_EQ(PixelSpan(std::nanf(""), 0.0f), 0.0f);
}

TEST(TileGridTest, ZoomCodeRoundsTheProductUp) {
    // The zoom times 1000, rounded up, as decimal text: 0.0012345 gives 1.2345 and so "2"; 10/3
    // gives 3333.33 and so "3334".
    EXPECT_EQ(ZoomCode(10), "10000");
    EXPECT_EQ(ZoomCode(1.25), "1250");
    EXPECT_EQ(ZoomCode(0.3), "300");
    EXPECT_EQ(ZoomCode(0.0012345), "2");
    EXPECT_EQ(ZoomCode(10.0 / 3.0), "3334");
}

// Splits the bytes into 32-bit words; a trailing part shorter than four bytes is dropped.
std::vector<std::int32_t> words(const std::string& bytes) {
    std::vector<std::int32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4); // the test host is little-endian
    return out;
}

struct RegionCase {
    const char* name;
    double xMin, yMin, xMax, yMax;
    std::vector<std::int32_t> expected;
};

// Bounds are degrees times 10000 truncated toward zero (-75.123456 gives -751234). A zero scaled
// width or height gives the short form with zero bounds: 55.50000001 and 55.50000009 both scale to
// 555000.
const RegionCase kRegionCases[] = {
    {"Moscow",
     37.25,
     55.5,
     37.75,
     55.875,
     {32, 1, 1, 16, 372500, 555000, 377500, 558750, 372500, 555000, 377500, 558750}},
    {"NegativeTruncatesTowardZero",
     -75.123456,
     -13.5,
     -75.0,
     -13.25,
     {32, 1, 1, 16, -751234, -135000, -750000, -132500, -751234, -135000, -750000, -132500}},
    {"NearlyWhole",
     -37.12345678,
     55.0,
     37.0,
     55.99999999,
     {32, 1, 1, 16, -371234, 550000, 370000, 559999, -371234, 550000, 370000, 559999}},
    {"ZeroWidth", 37.5, 55.5, 37.5, 55.875, {32, 1, 0, 0, 0, 0, 0, 0}},
    {"ZeroHeightAfterScaling", 37.25, 55.50000001, 37.75, 55.50000009, {32, 1, 0, 0, 0, 0, 0, 0}},
    {"Limit",
     -214748.3648,
     -1,
     214748.3647,
     1,
     {32, 1, 1, 16, INT32_MIN, -10000, INT32_MAX, 10000, INT32_MIN, -10000, INT32_MAX, 10000}},
};

class RegionFileTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionFileTest, WritesTheRegionData) {
    const RegionCase& c = GetParam();
    const auto rect = ScaledRegion(c.xMin, c.yMin, c.xMax, c.yMax);
    ASSERT_TRUE(rect.has_value());
    const std::string bytes = RegionFileBytes(*rect);
    ASSERT_EQ(bytes.size(), c.expected.size() * 4);
    EXPECT_EQ(words(bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionFileTest, ::testing::ValuesIn(kRegionCases),
                         testing_support::RowName());

// One step past the limits: 214748.3648 * 10000 = 2147483648 exceeds INT32_MAX. Metre coordinates
// are far beyond the limits, and a NaN bound fits nowhere.
TEST(RegionFileTest, BoundsBeyondThirtyTwoBitsDoNotFit) {
    EXPECT_FALSE(ScaledRegion(0, 0, 214748.3648, 1).has_value());
    EXPECT_FALSE(ScaledRegion(-214748.3649, 0, 0, 1).has_value());
    EXPECT_FALSE(ScaledRegion(4000000, 6000000, 4100000, 6100000).has_value()); // metres
    EXPECT_FALSE(ScaledRegion(0, 0, 1, std::nan("")).has_value());
}

} // namespace
