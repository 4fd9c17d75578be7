#include "tilegen/core/TileGrid.h"

#include "common/RealFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tilegen {

double ScaleZoomOf(double zoomMax, double factor, std::int32_t i) {
    double zoom = zoomMax;
    for (std::int32_t k = 0; k < i; ++k) {
        zoom /= factor;
    }
    return zoom;
}

float PixelSpan(float a, float b) {
    const double whole = std::fabs(std::trunc(static_cast<double>(a) - static_cast<double>(b)));
    if (std::isnan(whole)) {
        return 0;
    }
    return static_cast<float>(std::min(whole, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::int32_t TilesAcross(float pixels) {
    // Measured extents are whole, non-negative pixel counts that fit 32 bits.
    const auto whole = static_cast<std::int64_t>(pixels);
    return static_cast<std::int32_t>((whole + TileSize - 1) / TileSize);
}

char ScaleLetter(std::int32_t i) {
    return static_cast<char>('A' + i);
}

std::string ZoomCode(double zoom) {
    // The product is rounded to double before the ceiling, so 0.3 gives 300, not 301.
    const double product = zoom * 1000.0;
    return common::FormatReal(std::ceil(product));
}

} // namespace tilegen
