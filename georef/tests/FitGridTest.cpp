/*
 * Tests the fit grid from setup to adoption. SetupFitGrid fixes the level count, the extra nodes
 * and the map size. ReadFitCorners and FillFitGrid give the level-0 bilinear grid. The caller then
 * steps FitLevel from 1 to the level count, calling RefineFitGrid once per level. AdoptFitGrid
 * copies the result into a MapState, and ReleaseFitGrid frees the fit's own arrays. The file also
 * checks that the node-count formula saturates, that setup refuses shapes it cannot hold, and how
 * cornerDegrees parses text under both decimal separators.
 */
#include "georef/core/FitGrid.h"

#include "platform/vcl/Convert.h"
#include "platform/vcl/Errors.h"
#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <limits>

namespace georef {
namespace {

// Expected node counts after all refinements: (1 + extra) · 2^levels + 1 a side. For example,
// extra 1 and 2 with 4 levels give 2·16+1 = 33 and 3·16+1 = 49, and 0 levels with extra 3 and 1
// give 5 and 3.
struct CountCase {
    const char* name;
    std::int32_t levels;
    std::int32_t extraX;
    std::int32_t extraY;
    std::int32_t nodesX;
    std::int32_t nodesY;
};

const CountCase kCountCases[] = {
    {"Defaults", 4, 0, 0, 17, 17},
    {"ExtraNodes1And2", 4, 1, 2, 33, 49},
    {"NoRefinement", 0, 3, 1, 5, 3},
};

class FitGridCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(FitGridCounts, AfterAllRefinements) {
    const CountCase& c = GetParam();
    FitGrid fit;
    SetupFitGrid(fit, c.levels, c.extraX, c.extraY, 1600, 4800);
    ReadFitCorners(fit, {{37, 55}, {38, 55}, {37, 56}, {38, 56}});
    FillFitGrid(fit);
    // With 0 levels the loop body never runs, so the level-0 grid is what gets checked.
    for (fit.FitLevel = 1; fit.FitLevel <= c.levels; ++fit.FitLevel) {
        RefineFitGrid(fit);
    }
    EXPECT_EQ(fit.FitNodesX, c.nodesX);
    EXPECT_EQ(fit.FitNodesY, c.nodesY);
    // Cell sizes are the map size divided by the cell count, truncated: 1600/16 = 100 and 4800/16
    // = 300 for the defaults.
    EXPECT_EQ(fit.FitCellW, 1600 / (c.nodesX - 1));
    EXPECT_EQ(fit.FitCellH, 4800 / (c.nodesY - 1));
    EXPECT_EQ(fit.FitLon.columns(), c.nodesX);
    // The previous-latitude array is resized along with the grid at every refinement.
    EXPECT_EQ(fit.FitPrevLat.rows(), c.nodesY);
    // finalFitNodeCount predicts the same product without building any grid.
    EXPECT_EQ(finalFitNodeCount(c.levels, c.extraX, c.extraY), std::int64_t{c.nodesX} * c.nodesY);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitGridCounts, ::testing::ValuesIn(kCountCases), testing_support::RowName());

TEST(FitGrid, CellWidthIsTruncatedAnewAtEachLevel) {
    FitGrid fit;
    SetupFitGrid(fit, 4, 0, 0, 1000, 1000);
    std::vector<std::int32_t> widths{fit.FitCellW};
    for (fit.FitLevel = 1; fit.FitLevel <= 4; ++fit.FitLevel) {
        RefineFitGrid(fit);
        widths.push_back(fit.FitCellW);
    }
    // Each level halves the width with integer truncation, so 125 becomes 62 rather than 62.5.
    EXPECT_EQ(widths, (std::vector<std::int32_t>{1000, 500, 250, 125, 62}));
}

// A skewed quadrilateral of corners: refining the bilinear grid gives the bilinear grid of the
// same corners at the finer spacing.
TEST(FitGrid, RefiningABilinearGridKeepsItBilinear) {
    const FitCorners corners{{37.0, 55.0}, {37.9, 55.1}, {37.2, 55.8}, {38.3, 56.05}};
    FitGrid refined;
    SetupFitGrid(refined, 3, 1, 2, 3000, 3000);
    ReadFitCorners(refined, corners);
    FillFitGrid(refined);
    for (refined.FitLevel = 1; refined.FitLevel <= 3; ++refined.FitLevel) {
        RefineFitGrid(refined);
    }

    FitGrid direct;
    // At level 0 a side has 2 + extra nodes: 15 and 23 give 17 and 25, which is the refined grid's
    // (1+1)·8+1 and (2+1)·8+1.
    SetupFitGrid(direct, 3, 15, 23, 3000, 3000); // the same final counts at level 0
    ReadFitCorners(direct, corners);
    FillFitGrid(direct);
    ASSERT_EQ(direct.FitNodesX, refined.FitNodesX);
    ASSERT_EQ(direct.FitNodesY, refined.FitNodesY);
    for (std::int32_t i = 0; i < direct.FitNodesX; ++i) {
        for (std::int32_t j = 0; j < direct.FitNodesY; ++j) {
            // The tolerance absorbs rounding from the repeated midpoints of refinement.
            EXPECT_NEAR(refined.FitLon(i, j), direct.FitLon(i, j), 1e-12);
            EXPECT_NEAR(refined.FitLat(i, j), direct.FitLat(i, j), 1e-12);
        }
    }
    // The corner nodes hold the corner values exactly, not approximately.
    EXPECT_EQ(direct.FitLon(0, 0), 37.0);
    EXPECT_EQ(direct.FitLat(direct.FitNodesX - 1, direct.FitNodesY - 1), 56.05);
    // The bounds are the extremes of the four corners, taken on each axis independently.
    EXPECT_EQ(refined.LonMin, 37.0);
    EXPECT_EQ(refined.LonMax, 38.3);
    EXPECT_EQ(refined.LatMin, 55.0);
    EXPECT_EQ(refined.LatMax, 56.05);
}

TEST(FitGrid, AdoptionReplacesTheLoadedGrid) {
    MapState map;
    map.LevelCount = 2;
    map.MapWidth = {100, 1000};
    map.MapHeight = {50, 500};
    map.NodesX = map.NodesY = 2;
    map.GridLon = map.GridLat = NodeArray(2, 2, 1.0);
    FitGrid fit;
    SetupFitGrid(fit, 0, 2, 1, 1000, 500);
    ReadFitCorners(fit, {{37, 55}, {38, 55}, {37, 56}, {38, 56}});
    FillFitGrid(fit);
    // The 4 × 3 fit replaces the loaded 2 × 2 grid, and the cells come from the fit's map size:
    // 1000/3 = 333 and 500/2 = 250.
    AdoptFitGrid(fit, map);
    EXPECT_EQ(map.NodesX, 4);
    EXPECT_EQ(map.NodesY, 3);
    EXPECT_EQ(map.GridCellW, 333);
    EXPECT_EQ(map.GridCellH, 250);
    EXPECT_EQ(map.GridLon, fit.FitLon);
    EXPECT_EQ(map.GridLat, fit.FitLat);
    // After release the fit is empty, but the map still holds its own 4-column grid.
    ReleaseFitGrid(fit);
    EXPECT_TRUE(fit.FitLon.empty());
    EXPECT_EQ(map.GridLon.columns(), 4);
}

TEST(FitGrid, FinalNodeCountSaturatesInsteadOfOverflowing) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    EXPECT_EQ(finalFitNodeCount(4, 0, 0), 17 * 17);
    EXPECT_EQ(finalFitNodeCount(4, 1, 2), 33 * 49);
    // A negative level count counts as 0 refinements: 2 × 2 = 4 nodes.
    EXPECT_EQ(finalFitNodeCount(-3, 0, 0), 4);
    EXPECT_EQ(finalFitNodeCount(19, 0, 0), ((1LL << 19) + 1) * ((1LL << 19) + 1));
    // 2^32 + 1 nodes a side: the square leaves 64 bits.
    EXPECT_EQ(finalFitNodeCount(32, 0, 0), kCap);
    // Any larger input yields the same 2^40 cap.
    EXPECT_EQ(finalFitNodeCount(kMax, kMax, kMax), kCap);
    EXPECT_EQ(finalFitNodeCount(40, kMax, 0), kCap);
    EXPECT_EQ(finalFitNodeCount(0, kMax, kMax), kCap);
}

TEST(FitGrid, SetupRefusesShapesItCannotHold) {
    FitGrid fit;
    // A negative extra-node count and 31 or 32 levels are each refused with an exception.
    EXPECT_THROW(SetupFitGrid(fit, 4, -1, 0, 1000, 1000), platform::vcl::Exception);
    EXPECT_THROW(SetupFitGrid(fit, 31, 0, 0, 1000, 1000), platform::vcl::Exception);
    EXPECT_THROW(SetupFitGrid(fit, 32, 0, 0, 1000, 1000), platform::vcl::Exception);
    // A refused setup leaves the grid unallocated.
    EXPECT_TRUE(fit.FitLon.empty());
}

TEST(CornerDegrees, AddsMinutesAndSecondsWhateverTheSign) {
    platform::vcl::setDecimalSeparator('.');
    // Minutes are added even to a negative degree value: -37 + 30/60 = -36.5. Likewise 55 + 45/60
    // + 36/3600 = 55.76.
    EXPECT_DOUBLE_EQ(cornerDegrees("-37", "30", "0"), -36.5);
    EXPECT_DOUBLE_EQ(cornerDegrees("55", "45", "36"), 55.76);
    // With '.' as the separator, a comma makes the text not a number.
    EXPECT_THROW(cornerDegrees("55,5", "0", "0"), platform::vcl::ConvertError);
    platform::vcl::setDecimalSeparator(',');
    EXPECT_DOUBLE_EQ(cornerDegrees("55,5", "0", "0"), 55.5);
    // The separator is restored so that later tests see '.'.
    platform::vcl::setDecimalSeparator('.');
}

} // namespace
} // namespace georef
