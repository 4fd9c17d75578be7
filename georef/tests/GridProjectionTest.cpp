#include "georef/core/GridProjection.h"
#include "georef/core/FitGrid.h"

#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <cmath>

namespace georef {
namespace {

// 6 x 5 nodes, 100-pixel cells: lon 37 + 0.01 i, lat 55 + 0.006 j; map 500 x 400.
MapState regularMap() {
    MapState map;
    map.LevelCount = 1;
    map.MapWidth = {500};
    map.MapHeight = {400};
    map.NodesX = 6;
    map.NodesY = 5;
    map.GridLon = NodeArray(6, 5);
    map.GridLat = NodeArray(6, 5);
    for (std::int32_t i = 0; i < 6; ++i) {
        for (std::int32_t j = 0; j < 5; ++j) {
            map.GridLon(i, j) = 37 + 0.01 * i;
            map.GridLat(i, j) = 55 + 0.006 * j;
        }
    }
    map.GridCellW = 100;
    map.GridCellH = 100;
    return map;
}

struct GeoCase {
    const char* name;
    double lon;
    double lat;
    std::int32_t x;
    std::int32_t y;
};

const GeoCase kGeoCases[] = {
    {"InsideCell2_1", 37.02513, 55.00913, 251, 152},
    {"SouthWestNode", 37.0, 55.0, 0, 0},
    {"JustEastOfOrigin", 37.00001, 55.0, 0, 0},
    {"JustSouthWestTruncatesTowardZero", 36.99985, 54.9999, -1, -1},
    {"FarSouthWestExtrapolatesCell0_0", 36.98537, 54.99, -146, -166},
};

class GeoToPixelOnARegularGrid : public ::testing::TestWithParam<GeoCase> {};

TEST_P(GeoToPixelOnARegularGrid, GivesThePixel) {
    const GeoCase& c = GetParam();
    std::int32_t x = 0;
    std::int32_t y = 0;
    EXPECT_TRUE(GeoToPixel(regularMap(), c.lon, c.lat, x, y));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeoToPixelOnARegularGrid, ::testing::ValuesIn(kGeoCases),
                         testing_support::RowName());

TEST(GeoToPixel, NorthEastNodeIsComputedInTheLastCell) {
    const MapState map = regularMap();
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::vector<std::uint32_t> read;
    EXPECT_TRUE(projectGeoToPixel(map.GridLon, map.GridLat, 100, 100, map.GridLon(5, 4), map.GridLat(5, 4), x,
                                  y, &read));
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 400);
    // The last nodes read are the three other corners of cell (4, 3).
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read[read.size() - 3], map.GridLon.index(5, 3));
    EXPECT_EQ(read[read.size() - 2], map.GridLon.index(4, 4));
    EXPECT_EQ(read[read.size() - 1], map.GridLon.index(5, 4));
}

struct PixelCase {
    const char* name;
    std::int32_t px;
    std::int32_t py;
    double lon;
    double lat;
};

const PixelCase kPixelCases[] = {
    {"InsideCell", 251, 152, 37.0251, 55.00912},
    {"NegativeClampsToSouthWestNode", -5, -5, 37.0, 55.0},
    {"EastOfGridTakesTheEastEdge", 700, 152, 37.05, 55.00912},
    {"SouthOfGridTakesTheSouthEdge", 251, -3, 37.0251, 55.0},
};

class PixelToGeoOnARegularGrid : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelToGeoOnARegularGrid, GivesTheCoordinates) {
    const PixelCase& c = GetParam();
    double lon = 0;
    double lat = 0;
    EXPECT_TRUE(PixelToGeo(regularMap(), c.px, c.py, lon, lat));
    EXPECT_NEAR(lon, c.lon, 1e-9);
    EXPECT_NEAR(lat, c.lat, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelToGeoOnARegularGrid, ::testing::ValuesIn(kPixelCases),
                         testing_support::RowName());

// A curved grid: a pixel converted to coordinates and back comes out where it was, or one lower
// where the truncation falls below it, whenever the walk finds the pixel's own cell.
TEST(PixelToGeo, IsTheInverseOfGeoToPixelWithinACell) {
    MapState map = regularMap();
    for (std::int32_t i = 0; i < 6; ++i) {
        for (std::int32_t j = 0; j < 5; ++j) {
            map.GridLon(i, j) = 37 + 0.01 * i + 0.0002 * j * j - 0.0001 * i * j;
            map.GridLat(i, j) = 55 + 0.006 * j + 0.0001 * i * i + 0.00005 * i * j;
        }
    }
    int otherCell = 0;
    for (std::int32_t px = 3; px < 500; px += 37) {
        for (std::int32_t py = 5; py < 400; py += 29) {
            double lon = 0;
            double lat = 0;
            ASSERT_TRUE(PixelToGeo(map, px, py, lon, lat));
            std::int32_t x = 0;
            std::int32_t y = 0;
            std::vector<std::uint32_t> read;
            ASSERT_TRUE(projectGeoToPixel(map.GridLon, map.GridLat, 100, 100, lon, lat, x, y, &read));
            if (read.back() != map.GridLon.index(px / 100 + 1, py / 100 + 1)) {
                ++otherCell; // the walk stopped in a neighbouring cell and extrapolated it
                continue;
            }
            EXPECT_TRUE(x == px || x == px - 1) << px << "," << py << " -> " << x;
            EXPECT_TRUE(y == py || y == py - 1) << px << "," << py << " -> " << y;
        }
    }
    EXPECT_LT(otherCell, 40); // most pixels are checked
}

// The south row falls in latitude towards the east: a point near the south edge far east is
// accepted by no neighbour of node (0, 0), so the walk stays there and cell (0, 0) is extrapolated.
TEST(GeoToPixel, SkewedGridWalkStopsInTheFirstCell) {
    MapState map = regularMap();
    for (std::int32_t i = 0; i < 6; ++i) {
        for (std::int32_t j = 0; j < 5; ++j) {
            map.GridLat(i, j) = 55 + 0.006 * j - 0.002 * i;
        }
    }
    const double lon = 37.035;
    const double lat = 54.9945; // above the south edge there (54.993), below node (1, 0) (54.998)
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::vector<std::uint32_t> read;
    ASSERT_TRUE(projectGeoToPixel(map.GridLon, map.GridLat, 100, 100, lon, lat, x, y, &read));
    EXPECT_EQ(read.back(), map.GridLon.index(1, 1)); // the cell's north-east node: cell (0, 0)

    // The same as a grid made of cell (0, 0) alone.
    NodeArray lon1(2, 2);
    NodeArray lat1(2, 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        for (std::int32_t j = 0; j < 2; ++j) {
            lon1(i, j) = map.GridLon(i, j);
            lat1(i, j) = map.GridLat(i, j);
        }
    }
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    ASSERT_TRUE(projectGeoToPixel(lon1, lat1, 100, 100, lon, lat, x1, y1));
    EXPECT_EQ(x, x1);
    EXPECT_EQ(y, y1);
    EXPECT_GT(x, 300); // far east of the cell it was computed in
}

TEST(GeoToPixelFit, EqualsGeoToPixelOnTheSameGrid) {
    const MapState map = regularMap();
    FitGrid fit;
    fit.FitNodesX = map.NodesX;
    fit.FitNodesY = map.NodesY;
    fit.FitLon = map.GridLon;
    fit.FitLat = map.GridLat;
    fit.FitCellW = map.GridCellW;
    fit.FitCellH = map.GridCellH;
    for (const GeoCase& c : kGeoCases) {
        std::int32_t x = 0, y = 0, fx = 0, fy = 0;
        GeoToPixel(map, c.lon, c.lat, x, y);
        GeoToPixelFit(fit, c.lon, c.lat, fx, fy);
        EXPECT_EQ(fx, x) << c.name;
        EXPECT_EQ(fy, y) << c.name;
    }
}

// Grids the model cannot solve give a defined answer: a pixel pair the caller can recognise, or
// coordinates that are finite.
struct DegenerateCase {
    const char* name;
    double lon10; // longitude of node (1, 0) and (1, 1)
    double lat01; // latitude of node (0, 1) and (1, 1)
    std::int32_t cellW;
    double pointLon;
    double pointLat;
};

const DegenerateCase kDegenerateCases[] = {
    {"ZeroCellWidth", 37.01, 55.006, 0, 37.005, 55.003},
    {"FlatLongitudeEdgeOffTheLine", 37.0, 55.006, 100, 37.005, 55.003},
    {"FlatLatitudeEdgeOffTheLine", 37.01, 55.0, 100, 37.005, 55.003},
    {"PointBeyondThe32BitRange", 37.01, 55.006, 100, 1e9, 55.003},
    {"NotANumber", 37.01, 55.006, 100, std::nan(""), 55.003},
};

class DegenerateGrid : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(DegenerateGrid, GivesARecognisableResult) {
    const DegenerateCase& c = GetParam();
    NodeArray lon(2, 2);
    NodeArray lat(2, 2);
    lon(0, 0) = lon(0, 1) = 37.0;
    lon(1, 0) = lon(1, 1) = c.lon10;
    lat(0, 0) = lat(1, 0) = 55.0;
    lat(0, 1) = lat(1, 1) = c.lat01;
    std::int32_t x = 0;
    std::int32_t y = 0;
    EXPECT_FALSE(projectGeoToPixel(lon, lat, c.cellW, 100, c.pointLon, c.pointLat, x, y));
    EXPECT_EQ(x, kNoPixel);
    EXPECT_EQ(y, kNoPixel);

    double gLon = 0;
    double gLat = 0;
    projectPixelToGeo(lon, lat, c.cellW, 100, 100, 100, 50, 50, gLon, gLat);
    EXPECT_TRUE(std::isfinite(gLon) && std::isfinite(gLat));
}

INSTANTIATE_TEST_SUITE_P(Cases, DegenerateGrid, ::testing::ValuesIn(kDegenerateCases),
                         testing_support::RowName());

TEST(GeoToPixel, PointOnAFlatEdgeTakesTheNodePixel) {
    // Both south nodes carry the point's longitude: the point lies on the west node's line.
    NodeArray lon(2, 2);
    NodeArray lat(2, 2);
    lon(0, 0) = lon(1, 0) = 37.0;
    lon(0, 1) = 37.0;
    lon(1, 1) = 37.01;
    lat(0, 0) = lat(1, 0) = 55.0;
    lat(0, 1) = lat(1, 1) = 55.006;
    std::int32_t x = 0;
    std::int32_t y = 0;
    EXPECT_TRUE(projectGeoToPixel(lon, lat, 100, 100, 37.0, 55.0, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(PixelToGeo, FlatEdgeReportsFailureWithTheBilinearBlend) {
    NodeArray lon(2, 2);
    NodeArray lat(2, 2);
    lon(0, 0) = lon(0, 1) = lon(1, 0) = lon(1, 1) = 37.0;
    lat(0, 0) = lat(1, 0) = 55.0;
    lat(0, 1) = lat(1, 1) = 55.006;
    double gLon = 0;
    double gLat = 0;
    EXPECT_FALSE(projectPixelToGeo(lon, lat, 100, 100, 100, 100, 25, 50, gLon, gLat));
    EXPECT_DOUBLE_EQ(gLon, 37.0);
    EXPECT_NEAR(gLat, 55.003, 1e-12);
}

} // namespace
} // namespace georef
