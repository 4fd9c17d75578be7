/*
 * Tests GridFitter, which moves fit-grid nodes one at a time to lower the tie points' pixel error.
 * NodeHasTiePoints tells whether the longitude and latitude box spanned by a node and its
 * neighbours holds any tie point. candidatePosition gives the eight trial moves around a node,
 * each stopped short of a near neighbour. OptimizeNode keeps the strictly best of the start and
 * the eight candidates and stores that error in FitError. The tests call gridReplaced after
 * building a fitter and before optimising. The file also checks that squaredPixelDistance does not
 * overflow.
 */
#include "georef/core/GridFit.h"
#include "georef/core/GridProjection.h"
#include "georef/tests/SyntheticMap.h"

#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <limits>

namespace georef {
namespace {

// A regular fit grid: lon 37 + 0.01 i, lat 55 + 0.01 j, 100-pixel cells.
FitGrid regularFit(std::int32_t nodesX, std::int32_t nodesY) {
    FitGrid fit;
    fit.FitNodesX = nodesX;
    fit.FitNodesY = nodesY;
    fit.FitCellW = 100;
    fit.FitCellH = 100;
    fit.mapWidth = 100 * (nodesX - 1);
    fit.mapHeight = 100 * (nodesY - 1);
    fit.FitLon = NodeArray(nodesX, nodesY);
    fit.FitLat = NodeArray(nodesX, nodesY);
    for (std::int32_t i = 0; i < nodesX; ++i) {
        for (std::int32_t j = 0; j < nodesY; ++j) {
            fit.FitLon(i, j) = 37 + 0.01 * i;
            fit.FitLat(i, j) = 55 + 0.01 * j;
        }
    }
    return fit;
}

TiePoint tie(double lon, double lat, std::int32_t x = 0, std::int32_t y = 0) {
    // The ID is 1 and the pixel defaults to (0, 0). The box tests use only the longitude and
    // latitude.
    return TiePoint{1, x, y, lon, lat};
}

struct BoxCase {
    const char* name;
    std::int32_t i;
    std::int32_t j;
    double lon;
    double lat;
    bool inside;
};

// A node's box reaches its neighbours and includes its edges. Corner (0, 0) spans 37.00–37.01 by
// 55.00–55.01, middle node (2, 2) spans 37.01–37.03 by 55.01–55.03, and edge node (4, 2) stops at
// 37.04.
const BoxCase kBoxCases[] = {
    {"CornerNodeSpansTwoByTwo", 0, 0, 37.01, 55.01, true},
    {"CornerNodeStopsAtItsNeighbours", 0, 0, 37.0101, 55.005, false},
    {"MiddleNodeSpansNine", 2, 2, 37.03, 55.01, true},
    {"MiddleNodeSouthOfTheBox", 2, 2, 37.02, 55.0099, false},
    {"OnTheEastEdgeCountsAsInside", 2, 2, 37.03, 55.02, true},
    {"EdgeNodeSpansTwoByThree", 4, 2, 37.04, 55.03, true},
    {"EdgeNodeHasNothingFurtherEast", 4, 2, 37.0401, 55.03, false},
};

class NodeBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(NodeBox, HoldsTheTiePointWhenInside) {
    const BoxCase& c = GetParam();
    FitGrid fit = regularFit(5, 5);
    GridFitter fitter(fit, {tie(c.lon, c.lat)}, nullptr);
    EXPECT_EQ(fitter.NodeHasTiePoints(c.i, c.j), c.inside);
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeBox, ::testing::ValuesIn(kBoxCases), testing_support::RowName());

TEST(NodeBox, SkewedBlockTakesTheLargestLongitudeWhereverItLies) {
    FitGrid fit = regularFit(3, 3);
    // Moving the south-east node east to 37.05 widens the box of node (1, 1) past 37.045.
    fit.FitLon(2, 0) = 37.05; // south-east node further east than the north-east one
    GridFitter fitter(fit, {tie(37.045, 55.015)}, nullptr);
    EXPECT_TRUE(fitter.NodeHasTiePoints(1, 1));
}

struct CandidateCase {
    const char* name;
    std::int32_t i;
    std::int32_t j;
    int k;
    double eastGap; // east neighbour's longitude minus the node's, 0 for the regular grid
    double northGap;
    double lon; // expected, relative to the node
    double lat;
};

// Steps 1–4 go east, north, west and south by eps. Diagonals 5–8 use eps/1.4 = 0.0071428… on both
// axes. A neighbour 0.004 east stops the move at 0.004 − 0.0001 = 0.0039. A neighbour exactly eps
// away does not clamp, a diagonal is clamped only on the near axis, and edge nodes move the full
// step outward.
const CandidateCase kCandidateCases[] = {
    {"EastStep", 1, 1, 1, 0, 0, 0.01, 0},
    {"NorthStep", 1, 1, 2, 0, 0, 0, 0.01},
    {"WestStep", 1, 1, 3, 0, 0, -0.01, 0},
    {"SouthStep", 1, 1, 4, 0, 0, 0, -0.01},
    {"DiagonalIsEpsOver1_4", 1, 1, 5, 0, 0, -0.0071428571428571, -0.0071428571428571},
    {"SouthEast", 1, 1, 6, 0, 0, 0.0071428571428571, -0.0071428571428571},
    {"NorthWest", 1, 1, 7, 0, 0, -0.0071428571428571, 0.0071428571428571},
    {"NorthEast", 1, 1, 8, 0, 0, 0.0071428571428571, 0.0071428571428571},
    {"EastClampedBeforeANearNeighbour", 1, 1, 1, 0.004, 0, 0.0039, 0},
    {"NorthNeighbourExactlyEpsAwayIsNotClamped", 1, 1, 2, 0, 0.01, 0, 0.01},
    {"DiagonalClampedOnOneAxisOnly", 1, 1, 8, 0.005, 0, 0.0049, 0.0071428571428571},
    {"EastEdgeNodeMovesFreely", 2, 1, 1, 0, 0, 0.01, 0},
    {"SouthEdgeNodeMovesFreely", 1, 0, 4, 0, 0, 0, -0.01},
};

class Candidate : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(Candidate, MovesFromTheStartWithTheNeighbourClamps) {
    const CandidateCase& c = GetParam();
    FitGrid fit = regularFit(3, 3);
    const double lon0 = fit.FitLon(c.i, c.j);
    const double lat0 = fit.FitLat(c.i, c.j);
    if (c.eastGap != 0) {
        fit.FitLon(c.i + 1, c.j) = lon0 + c.eastGap;
    }
    if (c.northGap != 0) {
        fit.FitLat(c.i, c.j + 1) = lat0 + c.northGap;
    }
    // candidatePosition is static: it reads the grid, the node, the direction, the start position,
    // eps and the minimum step.
    const FitCorner p = GridFitter::candidatePosition(fit, c.i, c.j, c.k, lon0, lat0, 0.01, 0.0001);
    EXPECT_NEAR(p.lon - lon0, c.lon, 1e-12);
    EXPECT_NEAR(p.lat - lat0, c.lat, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, Candidate, ::testing::ValuesIn(kCandidateCases), testing_support::RowName());

TEST(OptimizeNode, NoTiePointsMovesNothingAndGivesZeroError) {
    FitGrid fit = regularFit(3, 3);
    const NodeArray before = fit.FitLon;
    GridFitter fitter(fit, {}, nullptr);
    fitter.gridReplaced();
    // FitError is preset to 5, so the zero that follows must have been written by OptimizeNode.
    fit.FitError = 5;
    EXPECT_FALSE(fitter.OptimizeNode(1, 1, 0.01, 0.0001));
    EXPECT_EQ(fit.FitLon, before);
    EXPECT_EQ(fit.FitError, 0.0);
}

TEST(OptimizeNode, ANodeNoProjectionReadsKeepsItsPlace) {
    // The tie point lies in cell (0, 1); the walk never reads the south-east corner node.
    FitGrid fit = regularFit(3, 3);
    GridFitter fitter(fit, {tie(37.005, 55.015, 90, 170)}, nullptr);
    fitter.gridReplaced();
    const double error = fitter.TotalFitError();
    ASSERT_GT(error, 0.0);
    // False means the node did not move; its longitude and FitError keep their values.
    EXPECT_FALSE(fitter.OptimizeNode(2, 0, 0.01, 0.0001));
    EXPECT_EQ(fit.FitLon(2, 0), 37.02);
    EXPECT_EQ(fit.FitError, error);
}

// Reference: each candidate's error summed afresh over all tie points, the strictly lowest kept
// (candidate 0, the start, first). The fitter must choose the same position with the same error,
// pass after pass, step after step (tiny steps make many candidates tie on whole pixels).
TEST(OptimizeNode, AgreesWithAFreshSumOverAllTiePoints) {
    FitGrid fit;
    fit.cx = fit.cy = 4;
    fit.FitNodesX = fit.FitNodesY = 5;
    fit.mapWidth = synthetic::kWidth;
    fit.mapHeight = synthetic::kHeight;
    fit.FitCellW = synthetic::kWidth / 4;
    fit.FitCellH = synthetic::kHeight / 4;
    fit.FitLon = NodeArray(5, 5);
    fit.FitLat = NodeArray(5, 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        for (std::int32_t j = 0; j < 5; ++j) {
            // Bilinear from the true corners: wrong inside by up to a few hundred pixels.
            const synthetic::Geo sw = synthetic::trueGeo(0, 0), se = synthetic::trueGeo(synthetic::kWidth, 0);
            const synthetic::Geo nw = synthetic::trueGeo(0, synthetic::kHeight);
            const synthetic::Geo ne = synthetic::trueGeo(synthetic::kWidth, synthetic::kHeight);
            const double u = i / 4.0, v = j / 4.0;
            fit.FitLon(i, j) =
                (1 - u) * (1 - v) * sw.lon + u * (1 - v) * se.lon + (1 - u) * v * nw.lon + u * v * ne.lon;
            fit.FitLat(i, j) =
                (1 - u) * (1 - v) * sw.lat + u * (1 - v) * se.lat + (1 - u) * v * nw.lat + u * v * ne.lat;
        }
    }
    GridFitter fitter(fit, synthetic::tiePoints(80, 3), nullptr);
    fitter.gridReplaced();
    int moves = 0;
    // The last step, 1e-7, is below the 0.0001 minimum passed alongside it.
    for (const double eps : {0.01, 0.003, 0.0005, 1e-7}) {
        for (int pass = 0; pass < 2; ++pass) {
            for (std::int32_t i = 0; i < 5; ++i) {
                for (std::int32_t j = 0; j < 5; ++j) {
                    if (!fitter.NodeHasTiePoints(i, j)) {
                        continue;
                    }
                    const double lon0 = fit.FitLon(i, j);
                    const double lat0 = fit.FitLat(i, j);
                    // The start position's error is the value every candidate must beat.
                    double bestError = fitter.TotalFitError();
                    FitCorner best{lon0, lat0};
                    for (int k = 1; k <= 8; ++k) {
                        const FitCorner c =
                            GridFitter::candidatePosition(fit, i, j, k, lon0, lat0, eps, 0.0001);
                        fit.FitLon(i, j) = c.lon;
                        fit.FitLat(i, j) = c.lat;
                        const double e = fitter.TotalFitError();
                        // The strict < keeps the earliest of tied candidates, with the start
                        // winning any tie.
                        if (e < bestError) {
                            bestError = e;
                            best = c;
                        }
                    }
                    // The node is put back so that OptimizeNode starts from the same place as the
                    // reference.
                    fit.FitLon(i, j) = lon0;
                    fit.FitLat(i, j) = lat0;

                    const bool moved = fitter.OptimizeNode(i, j, eps, 0.0001);
                    ASSERT_EQ(fit.FitLon(i, j), best.lon) << i << "," << j << " eps " << eps;
                    ASSERT_EQ(fit.FitLat(i, j), best.lat) << i << "," << j << " eps " << eps;
                    // Exact equality: OptimizeNode's stored error must match a fresh sum over all
                    // tie points.
                    ASSERT_EQ(fit.FitError, bestError);
                    ASSERT_EQ(moved, best.lon != lon0 || best.lat != lat0);
                    moves += moved ? 1 : 0;
                }
            }
        }
    }
    // Enough accepted moves ensure the comparison covers moves as well as staying put.
    EXPECT_GT(moves, 20);
}

TEST(SquaredPixelDistance, NeverOverflows) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(squaredPixelDistance(3, 4, 0, 0), 25);
    // 46341² = 2147488281, which exceeds the 32-bit maximum of 2147483647.
    EXPECT_EQ(squaredPixelDistance(46341, 0, 0, 0), 2147488281); // beyond 32 bits
    const std::int64_t limit = std::int64_t{kMax} * kMax;
    // The test expects each axis, at these extremes, to contribute kMax², giving a total of 2 ·
    // kMax² that still fits in 64 bits.
    EXPECT_EQ(squaredPixelDistance(kMax, kMax, kNoPixel, kMin), 2 * limit);
}

} // namespace
} // namespace georef
