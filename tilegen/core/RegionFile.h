#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tilegen {

// The map's rectangle in map coordinates scaled by 10000 and truncated toward zero.
struct RegionRect {
    std::int32_t X0 = 0;
    std::int32_t Y0 = 0;
    std::int32_t X1 = 0;
    std::int32_t Y1 = 0;
};

// The scaled rectangle, or nothing when a scaled coordinate does not fit a signed 32-bit integer
// (beyond about +-214748 map units: projected maps in metres, not degrees).
std::optional<RegionRect> ScaledRegion(double xMin, double yMin, double xMax, double yMax);

// "map.rgn": the Windows region data of the rectangle, little-endian: a 32-byte header (size 32,
// type 1, rectangle count, rectangle bytes, bounding box) and the one rectangle (left, top, right,
// bottom; top is the south edge), or the header alone with a zero box when the rectangle is empty.
std::string RegionFileBytes(const RegionRect& rect);

} // namespace tilegen
