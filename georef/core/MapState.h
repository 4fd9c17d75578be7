#pragma once

#include "georef/core/NodeArray.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace georef {

// The loaded sheet pyramid and its longitude/latitude grid. Changed only by loading a map and by
// the end of a fitting run; everything else reads it.
//
// Levels: index 0 is the least detailed level (first block of the InfFile), LevelCount - 1 the most
// detailed. The grid covers the most detailed level: node (i, j) stands for its pixel
// (i * GridCellW, j * GridCellH), counted from the south-west corner, i east and j north.
struct MapState {
    std::int32_t LevelCount = 0;
    std::vector<std::int32_t> LastSheetX; // last sheet column of each level (shown only)
    std::vector<std::int32_t> LastSheetY; // last sheet row of each level (shown only)
    std::vector<std::int32_t> SheetWidth; // sheet size in pixels
    std::vector<std::int32_t> SheetHeight;
    std::vector<std::int32_t> MapWidth; // map size in pixels
    std::vector<std::int32_t> MapHeight;
    std::int32_t OverlapX = 0; // pixels by which neighbouring sheets overlap, the same at every level
    std::int32_t OverlapY = 0;
    // Folder of the InfFile with its separator, another separator, then the trimmed sheet prefix
    // (".../maps//abc"): the level number and the index parts follow it in a sheet file name.
    std::string SheetPathPrefix;
    std::string SheetExt = ".gif";
    std::int32_t NodesX = 0;
    std::int32_t NodesY = 0;
    NodeArray GridLon; // degrees, NodesX x NodesY
    NodeArray GridLat;
    std::int32_t GridCellW = 0; // MapWidth of the most detailed level div (NodesX - 1)
    std::int32_t GridCellH = 0; // MapHeight of the most detailed level div (NodesY - 1)
    std::int32_t Level = 0;     // the level the map page shows

    // The InfFile the map was loaded from; saving rewrites it and the "grid.dat" beside it.
    std::filesystem::path InfPath;

    bool hasMap() const { return LevelCount > 0; }
    // Size of the most detailed level (0 before the first load).
    std::int32_t detailedWidth() const { return hasMap() ? MapWidth.back() : 0; }
    std::int32_t detailedHeight() const { return hasMap() ? MapHeight.back() : 0; }
};

} // namespace georef
