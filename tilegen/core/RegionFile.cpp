/*
 * Turns a rectangle in coordinates into a fixed little-endian binary region: ScaledRegion scales
 * each coordinate to an int32 in ten-thousandths, RegionFileBytes writes the header and
 * rectangles.
 */
#include "tilegen/core/RegionFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tilegen {
namespace {

std::optional<std::int32_t> scaled(double coordinate) {
    // Truncates toward zero: 37.61234 gives 376123.4, then 376123; -0.00015 gives -1.
    const double value = std::trunc(coordinate * 10000.0);
    if (!(value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt; // also NaN
    }
    return static_cast<std::int32_t>(value);
}

void put32(std::string& out, std::int64_t value) {
    // Negative values wrap to two's complement; bytes go low first, so 16 becomes 10 00 00 00.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((bits >> shift) & 0xFFu);
    }
}

} // namespace

std::optional<RegionRect> ScaledRegion(double xMin, double yMin, double xMax, double yMax) {
    const auto x0 = scaled(xMin);
    const auto y0 = scaled(yMin);
    const auto x1 = scaled(xMax);
    const auto y1 = scaled(yMax);
    if (!x0 || !y0 || !x1 || !y1) {
        return std::nullopt;
    }
    return RegionRect{*x0, *y0, *x1, *y1};
}

std::string RegionFileBytes(const RegionRect& rect) {
    // A polygon region does not depend on the order of its corners.
    const std::int32_t left = std::min(rect.X0, rect.X1);
    const std::int32_t right = std::max(rect.X0, rect.X1);
    const std::int32_t top = std::min(rect.Y0, rect.Y1);
    const std::int32_t bottom = std::max(rect.Y0, rect.Y1);
    // A zero-width or zero-height rectangle gives a header with no rectangles and zero bounds, 32
    // bytes; otherwise 48.
    const bool empty = left == right || top == bottom;

    std::string out;
    out.reserve(48);
    put32(out, 32); // header size
    put32(out, 1);  // rectangles follow
    put32(out, empty ? 0 : 1);
    put32(out, empty ? 0 : 16);
    // The first copy is the header's bounds, the second the single rectangle, both sorted; X0=500,
    // X1=100 gives left 100, right 500.
    for (int copy = 0; copy < (empty ? 1 : 2); ++copy) {
        put32(out, empty ? 0 : left);
        put32(out, empty ? 0 : top);
        put32(out, empty ? 0 : right);
        put32(out, empty ? 0 : bottom);
    }
    return out;
}

} // namespace tilegen
