/*
 * Builds and reshapes the node grid of a fitting run. SetupFitGrid checks the final size and
 * allocates the level-0 arrays, ReadFitCorners writes the four corner nodes and their bounding
 * box, and FillFitGrid interpolates every other node from them. After the caller raises FitLevel,
 * RefineFitGrid doubles the resolution; AdoptFitGrid then copies the result into the map state,
 * and ReleaseFitGrid frees the arrays. setShape derives node counts and cell sizes from FitLevel,
 * cx, cy and the map size, so it must run after every change of FitLevel and before the arrays are
 * resized.
 */
#include "georef/core/FitGrid.h"

#include "platform/vcl/Convert.h"
#include "platform/vcl/Errors.h"

#include <algorithm>
#include <cmath>

namespace georef {

namespace {

// 2^level * cells + 1, evaluated as a real number and truncated, as the node counts always were;
// the levels a run can reach keep it far inside the 32-bit range (kMaxFitNodes).
std::int32_t nodeCount(std::int32_t level, std::int32_t cells) {
    // Example: level 2 with 3 cells gives 4 * 3 + 1 = 13 nodes.
    return static_cast<std::int32_t>(std::pow(2.0, level) * cells) + 1;
}

void setShape(FitGrid& fit) {
    fit.FitNodesX = nodeCount(fit.FitLevel, fit.cx);
    fit.FitNodesY = nodeCount(fit.FitLevel, fit.cy);
    // Integer division drops the remainder: a map 1000 pixels wide with 13 nodes across gets cells
    // of 1000 / 12 = 83, so the last node stands for pixel 996.
    fit.FitCellW = fit.mapWidth / (fit.FitNodesX - 1);
    fit.FitCellH = fit.mapHeight / (fit.FitNodesY - 1);
}

} // namespace

// Example: 2 levels with 0 and 1 extra nodes gives scale 4, cells 1 and 2, so (4 + 1) * (8 + 1) =
// 45 nodes.
std::int64_t finalFitNodeCount(std::int32_t levels, std::int32_t extraX, std::int32_t extraY) {
    // Every factor and product stops at kCap, far above any grid a run may build, before it could
    // leave 64 bits: 2^levels and the cells of a typed count each fit 2^40, their product is
    // tested before it is formed.
    static constexpr std::int64_t kCap = std::int64_t{1} << 40;
    const auto product = [](std::int64_t a, std::int64_t b) {
        // Both factors are non-negative here, so testing b against kCap / a decides whether a * b
        // would pass kCap before the product is formed.
        return a != 0 && b > kCap / a ? kCap : std::min(a * b, kCap);
    };
    const std::int64_t scale = std::int64_t{1} << std::clamp(levels, 0, 40);
    // Extra nodes of -5 give max(-4, 0) = 0 cells, which makes a single node across.
    const std::int64_t cellsX = std::max<std::int64_t>(std::int64_t{extraX} + 1, 0);
    const std::int64_t cellsY = std::max<std::int64_t>(std::int64_t{extraY} + 1, 0);
    return product(product(scale, cellsX) + 1, product(scale, cellsY) + 1);
}

double cornerDegrees(std::string_view degrees, std::string_view minutes, std::string_view seconds) {
    const double d = platform::vcl::StrToFloat(degrees);
    const double m = platform::vcl::StrToFloat(minutes);
    const double s = platform::vcl::StrToFloat(seconds);
    // Example: "37", "30" and "36" give 37 + 0.5 + 0.01 = 37.51.
    return d + m / 60 + s / 3600;
}

void SetupFitGrid(FitGrid& fit, std::int32_t fitLevels, std::int32_t extraX, std::int32_t extraY,
                  std::int32_t mapWidth, std::int32_t mapHeight) {
    // The check runs before any field is written, so a refused call leaves fit unchanged. Negative
    // extras are tested here because finalFitNodeCount clamps them instead of rejecting them.
    if (extraX < 0 || extraY < 0 || finalFitNodeCount(fitLevels, extraX, extraY) > kMaxFitNodes) {
        throw platform::vcl::Exception("fit grid of " + std::to_string(extraX) + " x " +
                                       std::to_string(extraY) + " extra nodes and " +
                                       std::to_string(fitLevels) + " refinements refused");
    }
    // Setup always starts at the coarsest level; FitLevels only records how far the run will
    // refine.
    fit.FitLevel = 0;
    fit.FitLevels = fitLevels;
    fit.cx = extraX + 1;
    fit.cy = extraY + 1;
    fit.mapWidth = mapWidth;
    fit.mapHeight = mapHeight;
    setShape(fit);
    fit.FitLon = NodeArray(fit.FitNodesX, fit.FitNodesY);
    fit.FitLat = NodeArray(fit.FitNodesX, fit.FitNodesY);
    fit.FitPrevLon = NodeArray(fit.FitNodesX, fit.FitNodesY);
    fit.FitPrevLat = NodeArray(fit.FitNodesX, fit.FitNodesY);
}

void ReadFitCorners(FitGrid& fit, const FitCorners& corners) {
    const std::int32_t east = fit.FitNodesX - 1;
    const std::int32_t north = fit.FitNodesY - 1;
    // The corners go to the extreme indices, which SetupFitGrid must already have sized.
    fit.FitLon(0, 0) = corners.southWest.lon;
    fit.FitLat(0, 0) = corners.southWest.lat;
    fit.FitLon(east, 0) = corners.southEast.lon;
    fit.FitLat(east, 0) = corners.southEast.lat;
    fit.FitLon(0, north) = corners.northWest.lon;
    fit.FitLat(0, north) = corners.northWest.lat;
    fit.FitLon(east, north) = corners.northEast.lon;
    fit.FitLat(east, north) = corners.northEast.lat;
    // The box comes from the corners alone, not from interior nodes, and it is never updated as
    // nodes move.
    fit.LonMin = std::min(corners.southWest.lon, corners.northWest.lon);
    fit.LonMax = std::max(corners.southEast.lon, corners.northEast.lon);
    fit.LatMin = std::min(corners.southWest.lat, corners.southEast.lat);
    fit.LatMax = std::max(corners.northWest.lat, corners.northEast.lat);
}

// At level 0 each side has at least cx + 1 = 2 nodes, so nx and ny are at least 1 and the
// divisions below never divide by zero.
void FillFitGrid(FitGrid& fit) {
    const std::int32_t nx = fit.FitNodesX - 1;
    const std::int32_t ny = fit.FitNodesY - 1;
    const double swLon = fit.FitLon(0, 0);
    const double seLon = fit.FitLon(nx, 0);
    const double nwLon = fit.FitLon(0, ny);
    const double neLon = fit.FitLon(nx, ny);
    const double swLat = fit.FitLat(0, 0);
    const double seLat = fit.FitLat(nx, 0);
    const double nwLat = fit.FitLat(0, ny);
    const double neLat = fit.FitLat(nx, ny);
    // Each product is formed before its division, so the corners get their own values back.
    for (std::int32_t i = 0; i <= nx; ++i) {
        for (std::int32_t j = 0; j <= ny; ++j) {
            // Longitude is interpolated along the south and north edges by i, then between them by
            // j. Latitude is interpolated along the west and east edges by j, then by i. At i =
            // nx, j = 0 this gives seLon exactly.
            const double lonS = swLon + (seLon - swLon) * i / nx;
            const double lonN = nwLon + (neLon - nwLon) * i / nx;
            fit.FitLon(i, j) = lonS + (lonN - lonS) * j / ny;
            const double latW = swLat + (nwLat - swLat) * j / ny;
            const double latE = seLat + (neLat - seLat) * j / ny;
            fit.FitLat(i, j) = latW + (latE - latW) * i / nx;
        }
    }
}

// The old values are saved before setShape changes the counts, because the new arrays replace
// FitLon and FitLat.
void RefineFitGrid(FitGrid& fit) {
    fit.FitPrevLon = fit.FitLon;
    fit.FitPrevLat = fit.FitLat;
    setShape(fit);
    fit.FitLon = NodeArray(fit.FitNodesX, fit.FitNodesY);
    fit.FitLat = NodeArray(fit.FitNodesX, fit.FitNodesY);
    auto refine = [](const NodeArray& old, NodeArray& grid) {
        for (std::int32_t i = 0; i < grid.columns(); ++i) {
            for (std::int32_t j = 0; j < grid.rows(); ++j) {
                // The new count is 2 * (old - 1) + 1, so odd indices always have an old neighbour
                // at a + 1. For example, with 5 old nodes across there are 9 new ones, and i = 7
                // reads old nodes 3 and 4.
                const std::int32_t a = i / 2;
                const std::int32_t b = j / 2;
                const bool oddI = i % 2 != 0;
                const bool oddJ = j % 2 != 0;
                if (!oddI && !oddJ) {
                    grid(i, j) = old(a, b);
                } else if (!oddI) {
                    grid(i, j) = (old(a, b) + old(a, b + 1)) * 0.5;
                } else if (!oddJ) {
                    grid(i, j) = (old(a, b) + old(a + 1, b)) * 0.5;
                } else {
                    grid(i, j) = (old(a, b) + old(a + 1, b) + old(a + 1, b + 1) + old(a, b + 1)) * 0.25;
                }
            }
        }
    };
    refine(fit.FitPrevLon, fit.FitLon);
    refine(fit.FitPrevLat, fit.FitLat);
    // The previous-level arrays are replaced by blank arrays of the new size; their values are not
    // kept past this call.
    fit.FitPrevLon = NodeArray(fit.FitNodesX, fit.FitNodesY);
    fit.FitPrevLat = NodeArray(fit.FitNodesX, fit.FitNodesY);
}

void AdoptFitGrid(const FitGrid& fit, MapState& map) {
    map.NodesX = fit.FitNodesX;
    map.NodesY = fit.FitNodesY;
    // The map's cell sizes come from the map state's own detailed size, not from the size the fit
    // grid was built with.
    map.GridCellW = map.detailedWidth() / (map.NodesX - 1);
    map.GridCellH = map.detailedHeight() / (map.NodesY - 1);
    map.GridLon = fit.FitLon;
    map.GridLat = fit.FitLat;
}

// Assigning empty arrays frees the storage; counts, box and FitError stay readable for the caller.
void ReleaseFitGrid(FitGrid& fit) {
    fit.FitLon = NodeArray();
    fit.FitLat = NodeArray();
    fit.FitPrevLon = NodeArray();
    fit.FitPrevLat = NodeArray();
}

} // namespace georef
