#pragma once

#include "georef/core/MapState.h"
#include "georef/core/NodeArray.h"

#include <cstdint>
#include <string_view>

namespace georef {

// The grid a fitting run works on. Its nodes lie evenly over the most detailed level like those of
// the loaded grid: node (i, j) stands for pixel (i * FitCellW, j * FitCellH). At refinement level k
// it has 2^k * cx + 1 nodes across and 2^k * cy + 1 up. The arrays exist only while a run is on.
struct FitGrid {
    std::int32_t FitNodesX = 0;
    std::int32_t FitNodesY = 0;
    std::int32_t FitCellW = 0;
    std::int32_t FitCellH = 0;
    NodeArray FitLon;
    NodeArray FitLat;
    std::int32_t FitLevel = 0;  // refinement level of the grid now held
    std::int32_t FitLevels = 0; // refinements of the run
    // Box of the typed corners, taken once per run; the fit view scales node positions by it.
    double LonMin = 0;
    double LatMax = 0;
    double LonMax = 0;
    double LatMin = 0;
    double FitError = 0; // total fit error after the last node optimisation, detailed pixels

    std::int32_t cx = 0; // cells across and up at level 0 (extra nodes + 1)
    std::int32_t cy = 0;
    std::int32_t mapWidth = 0; // the most detailed level's size, taken at setup
    std::int32_t mapHeight = 0;
    NodeArray FitPrevLon; // the previous level's values while the grid is refined
    NodeArray FitPrevLat;
};

// Largest fit grid a run may build (the arrays hold four doubles a node).
inline constexpr std::int64_t kMaxFitNodes = std::int64_t{1} << 20;

// Nodes of the final grid of a run with `levels` refinements and the given extra nodes, saturated
// far above kMaxFitNodes instead of overflowing, for any 32-bit inputs (negative levels count as
// none, extra nodes below -1 as -1).
std::int64_t finalFitNodeCount(std::int32_t levels, std::int32_t extraX, std::int32_t extraY);

// One corner of the map as typed: longitude and latitude, degrees.
struct FitCorner {
    double lon = 0;
    double lat = 0;
};

struct FitCorners {
    FitCorner southWest; // node (0, 0)
    FitCorner southEast; // node (FitNodesX - 1, 0)
    FitCorner northWest; // node (0, FitNodesY - 1)
    FitCorner northEast; // node (FitNodesX - 1, FitNodesY - 1)
};

// degrees + minutes / 60 + seconds / 3600, each text converted with the system's decimal
// separator (ConvertError when one is not a number); minutes and seconds add whatever the sign.
double cornerDegrees(std::string_view degrees, std::string_view minutes, std::string_view seconds);

// Level 0: counts and cells from the extra nodes and the detailed map size; allocates the grids.
// Throws platform::vcl::Exception for negative extra nodes or a final grid above kMaxFitNodes.
void SetupFitGrid(FitGrid& fit, std::int32_t fitLevels, std::int32_t extraX, std::int32_t extraY,
                  std::int32_t mapWidth, std::int32_t mapHeight);
// Sets the four corner nodes and the box from them.
void ReadFitCorners(FitGrid& fit, const FitCorners& corners);
// Every node by bilinear interpolation of the four corner nodes.
void FillFitGrid(FitGrid& fit);
// Doubles the resolution (FitLevel already raised): old nodes keep their values at twice their
// indices, new nodes are the mean of the two or four old nodes around them.
void RefineFitGrid(FitGrid& fit);
// Replaces the loaded grid of the map state by a copy of the fit grid.
void AdoptFitGrid(const FitGrid& fit, MapState& map);
// Frees the arrays; the other fields keep their values.
void ReleaseFitGrid(FitGrid& fit);

} // namespace georef
