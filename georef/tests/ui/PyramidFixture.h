#pragma once

#include <QRgb>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Synthetic sheet pyramids for the georeferencing window: an InfFile, a grid.dat and GIF sheets
// whose every pixel tells which map pixel of which level it shows.
namespace georef_fixture {

// One of 216 palette colours (6 x 6 x 6 levels).
QRgb paletteColour(std::uint8_t index);

// Palette index of the map pixel (x, y) of a level, y counted from the south edge.
std::uint8_t mapPixelIndex(std::int32_t level, std::int32_t x, std::int32_t y);
inline QRgb mapPixelColour(std::int32_t level, std::int32_t x, std::int32_t y) {
    return paletteColour(mapPixelIndex(level, x, y));
}

// Palette index of the palette colour nearest to `colour`, channel by channel.
std::uint8_t paletteIndex(QRgb colour);

// A GIF with the fixed palette, written with giflib; index(ix, iy) with iy from the top row.
void writeGif(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
              const std::function<std::uint8_t(std::int32_t, std::int32_t)>& index);

struct LevelLayout {
    std::int32_t mapWidth = 0;
    std::int32_t mapHeight = 0;
    std::int32_t sheetWidth = 0;
    std::int32_t sheetHeight = 0;
};

struct PyramidLayout {
    std::string name = "Демо";
    std::string zoomCode = "A";
    std::string prefix = "demo";
    std::int32_t overlapX = 0;
    std::int32_t overlapY = 0;
    std::vector<LevelLayout> levels; // least detailed first
    std::int32_t nodesX = 3;
    std::int32_t nodesY = 3;
    // Node (i, j) lies at (lon0 + i * dlon, lat0 + j * dlat).
    double lon0 = 37.0;
    double lat0 = 55.0;
    double dlon = 0.01;
    double dlat = 0.006;
    // Sheets left out: (level, column, row).
    std::set<std::tuple<int, int, int>> missing;
    bool writeSheets = true;
    // Palette index of map pixel (x, y from the south) of a level; mapPixelIndex when empty.
    using PixelIndex = std::function<std::uint8_t(std::int32_t level, std::int32_t x, std::int32_t y)>;
    PixelIndex pixelIndex;
};

// Sheet columns (rows) needed to cover `mapSize` with sheets of `sheetSize` stepping by
// sheetSize - overlap.
std::int32_t sheetCount(std::int32_t mapSize, std::int32_t sheetSize, std::int32_t overlap);

// Writes the pyramid into `folder` and returns the InfFile's path.
std::filesystem::path writePyramid(const std::filesystem::path& folder, const PyramidLayout& layout);

} // namespace georef_fixture
