#pragma once

#include "georef/core/FitGrid.h"
#include "georef/core/MapState.h"
#include "georef/core/NodeArray.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace georef {

// Pixel given for both coordinates when the grid cannot place a point: a degenerate cell (zero
// cell size, two nodes of an edge with the same coordinate, parallel lines) or a result that is
// not finite or lies beyond the 32-bit range.
inline constexpr std::int32_t kNoPixel = std::numeric_limits<std::int32_t>::min();

// Longitude/latitude (degrees) to a pixel of the most detailed level (x from the west edge, y
// from the south edge) through the loaded grid. Returns false, with both pixels kNoPixel, when the
// point cannot be placed (see kNoPixel). Results outside the map are extrapolated, not clamped.
bool GeoToPixel(const MapState& map, double lon, double lat, std::int32_t& x, std::int32_t& y);

// Pixel of the most detailed level to longitude/latitude through the loaded grid; pixels outside
// the grid are clamped to its edges. Returns false when a cell edge is degenerate; the result is
// then the bilinear interpolation of the cell's four nodes.
bool PixelToGeo(const MapState& map, std::int32_t px, std::int32_t py, double& lon, double& lat);

// GeoToPixel through the fit grid of a fitting run.
bool GeoToPixelFit(const FitGrid& fit, double lon, double lat, std::int32_t& x, std::int32_t& y);

// The one implementation behind GeoToPixel and GeoToPixelFit, over any grid of at least 2 x 2
// nodes. When `readNodes` is given it receives the flat index (NodeArray::index) of every node
// whose values the walk and the cell read, so a caller knows which points a node move can change.
bool projectGeoToPixel(const NodeArray& lon, const NodeArray& lat, std::int32_t cellW, std::int32_t cellH,
                       double pointLon, double pointLat, std::int32_t& x, std::int32_t& y,
                       std::vector<std::uint32_t>* readNodes = nullptr);

// The one implementation behind PixelToGeo.
bool projectPixelToGeo(const NodeArray& lon, const NodeArray& lat, std::int32_t cellW, std::int32_t cellH,
                       std::int32_t mapWidth, std::int32_t mapHeight, std::int32_t px, std::int32_t py,
                       double& pointLon, double& pointLat);

} // namespace georef
