#pragma once

#include <cstdint>

namespace georef {

// A stored tie point: the place where a route point really lies (pixel of the most detailed level,
// x from the west edge, y from the south edge) and the route point's longitude and latitude.
// The tie-point table yields its rows in this form.
struct TiePoint {
    std::int16_t ID = 0;
    std::int32_t AbsPixelX = 0;
    std::int32_t AbsPixelY = 0;
    double DX = 0; // longitude, degrees
    double DY = 0; // latitude, degrees
};

} // namespace georef
