#pragma once

#include <cstdint>
#include <vector>

// Arithmetic of the map view: the three pixel systems, the visible sheet range, the part of each
// sheet that reaches the panel, level changes and scroll clamping. No widgets and no state: the
// panel hands in what it holds.
//
// Detailed pixels belong to the most detailed level, level pixels to the level shown; both count
// x from the west edge and y from the SOUTH edge. Panel pixels count y from the panel's TOP edge.
namespace georef::ui {

// Conversion to int toward zero; values beyond the 32-bit range saturate and NaN gives 0, so
// table values far outside the map can never make the conversion undefined.
std::int32_t truncToInt(double value);

// Sizes of the level shown and of the most detailed level, with the panel and the view offsets.
struct ViewFrame {
    std::int32_t mapWidth = 0;          // MapWidth[Level]
    std::int32_t mapHeight = 0;         // MapHeight[Level]
    std::int32_t detailedMapWidth = 0;  // MapWidth[LevelCount - 1]
    std::int32_t detailedMapHeight = 0; // MapHeight[LevelCount - 1]
    std::int32_t panelWidth = 0;
    std::int32_t panelHeight = 0;
    std::int32_t offsetX = 0; // ViewOffsetX: level pixels from the west edge to the panel's left
    std::int32_t offsetY = 0; // ViewOffsetY: level pixels from the south edge to the panel's bottom
};

// Position of a detailed pixel on the panel: x from the left, yb from the BOTTOM edge.
struct PanelPoint {
    std::int32_t x = 0;
    std::int32_t yb = 0;
};

struct DetailedPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Level factors: the level's map size over the detailed one, held as 32-bit floats.
float levelFactorX(const ViewFrame& frame);
float levelFactorY(const ViewFrame& frame);

PanelPoint DetailedToPanel(const ViewFrame& frame, std::int32_t p, std::int32_t q);
// Overlays draw only points strictly inside the panel (an edge pixel is outside).
bool visibleOnPanel(const ViewFrame& frame, PanelPoint point);
DetailedPoint PanelToDetailed(const ViewFrame& frame, std::int32_t x, std::int32_t y);

// The sheets that cover a panel along one axis.
struct AxisRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    bool shifted = false; // the panel lies wholly inside the strip sheet `last` shares with its successor
};

// off: view offset, extent: panel width (height), step: SheetStep, overlap: OverlapX (Y).
// cacheLast < 0 leaves out the clamp to the cached range. A step of 0 or less (sheets no larger
// than their overlap) has no usable grid: only sheet 0 is used.
AxisRange VisibleRange(std::int32_t off, std::int32_t extent, std::int32_t step, std::int32_t overlap,
                       std::int32_t cacheLast = -1);

// The range the cache must hold along one axis: sheet 0 alone when the map is no larger than
// the panel.
AxisRange cacheRange(std::int32_t mapSize, std::int32_t off, std::int32_t extent, std::int32_t step,
                     std::int32_t overlap);

struct SheetGeometry {
    std::int32_t sheetWidth = 0;  // SheetWidth[Level]
    std::int32_t sheetHeight = 0; // SheetHeight[Level]
    std::int32_t overlapX = 0;
    std::int32_t overlapY = 0;
    std::int32_t stepX() const { return sheetWidth - overlapX; }
    std::int32_t stepY() const { return sheetHeight - overlapY; }
};

// One copy of a sheet's visible part: the source rectangle in image pixels (image y from the
// sheet's north edge) to the panel point of its top-left corner.
struct SheetCopy {
    std::int32_t col = 0;
    std::int32_t row = 0;
    std::int32_t srcLeft = 0;
    std::int32_t srcTop = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t dstLeft = 0;
    std::int32_t dstTop = 0;
};

// Every sheet copy of one paint, columns outer (west to east) and rows inner (south to north).
// cacheLastCol/Row are the last column and row that the cache holds.
std::vector<SheetCopy> sheetCopies(const ViewFrame& frame, const SheetGeometry& sheets,
                                   std::int32_t cacheLastCol, std::int32_t cacheLastRow);

// Offset after a level change that keeps the map point under the panel's centre in place,
// clamped into the new level. factor: new map size over the old as a 32-bit float.
std::int32_t levelChangeOffset(std::int32_t offset, std::int32_t extent, float factor,
                               std::int32_t newMapSize);

// Clamp into 0 .. mapSize - extent (0 when the map is smaller than the panel).
std::int32_t clampOffset(std::int32_t offset, std::int32_t mapSize, std::int32_t extent);

// The five corners of a route marker around panel (x, y), turned clockwise by course degrees.
struct MarkerCorner {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
std::vector<MarkerCorner> routeMarkerCorners(std::int32_t x, std::int32_t y, std::int32_t course,
                                             std::int32_t markerSize);

} // namespace georef::ui
