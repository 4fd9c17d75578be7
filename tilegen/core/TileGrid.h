#pragma once

#include <cstdint>
#include <string>

namespace tilegen {

// Width and height of a tile and of the map view, in screen pixels.
inline constexpr std::int32_t TileSize = 768;

// Scale letters run from "A" to "Z".
inline constexpr std::int32_t kMaxScales = 26;

// Zoom of scale i (from 0): zoomMax divided by factor i times, one rounded quotient after the
// other (not zoomMax / factor^i, which rounds differently).
double ScaleZoomOf(double zoomMax, double factor, std::int32_t i);

// |trunc(a - b)| of two screen positions: the map's extent in whole pixels, at most the 32-bit
// maximum. The difference is taken in double: a float difference may round up across a whole
// pixel (76800.998 becoming 76801) and add a tile column.
float PixelSpan(float a, float b);

// Whole tiles covering a measured extent: 0 pixels give 0, 768 give 1, 769 give 2.
std::int32_t TilesAcross(float pixels);

// "A" for scale 0 up to "Z" for scale 25.
char ScaleLetter(std::int32_t i);

// The zoom times 1000, rounded up to a whole number, as the pyramid files write it: 10 -> "10000",
// 1.25 -> "1250", 0.3 -> "300".
std::string ZoomCode(double zoom);

} // namespace tilegen
