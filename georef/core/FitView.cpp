#include "georef/core/FitView.h"

namespace georef {

bool fitImagePoint(std::int32_t x, std::int32_t y, std::int32_t imageWidth, std::int32_t imageHeight,
                   std::int32_t mapWidth, std::int32_t mapHeight, std::int32_t& sx, std::int32_t& sy) {
    if (mapWidth <= 0 || mapHeight <= 0) {
        return false;
    }
    // 64-bit products: a pixel far outside the map must not overflow on its way to the image.
    const std::int64_t ix = std::int64_t{imageWidth} * x / mapWidth;
    const std::int64_t iy = std::int64_t{imageHeight} - std::int64_t{imageHeight} * y / mapHeight;
    constexpr std::int64_t kMin = -2147483647 - 1;
    constexpr std::int64_t kMax = 2147483647;
    if (ix < kMin || ix > kMax || iy < kMin || iy > kMax) {
        return false;
    }
    sx = static_cast<std::int32_t>(ix);
    sy = static_cast<std::int32_t>(iy);
    return true;
}

} // namespace georef
