/*
 * Converts between detailed pixels and panel pixels through the level's scale and the view
 * offsets. It also works out which sheets an axis shows, how each sheet's visible part is cut and
 * placed, how offsets are clamped and the route marker's outline. On the map side y counts up from
 * the bottom (yb, offsetY) while the panel and the sheet images count down, so the conversions
 * flip y. Every double-to-int step goes through truncToInt, which saturates instead of
 * overflowing.
 */
#include "georef/ui/ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace georef::ui {

// Truncates toward zero (2.7 gives 2, −2.7 gives −2); NaN gives 0 and values beyond the int32
// range saturate at its ends, so the cast never leaves that range.
std::int32_t truncToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    if (value <= kMin) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= kMax) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

namespace {

// A zero denominator, as in a frame without a map, gives 0.
float ratio(std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
}

double exactRatio(std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) {
        return 0.0;
    }
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

} // namespace

float levelFactorX(const ViewFrame& frame) {
    // Level scale against the detailed level, held in float: a level 2000 wide with a detailed
    // width of 8000 gives 0.25.
    return ratio(frame.mapWidth, frame.detailedMapWidth);
}

float levelFactorY(const ViewFrame& frame) {
    return ratio(frame.mapHeight, frame.detailedMapHeight);
}

PanelPoint DetailedToPanel(const ViewFrame& frame, std::int32_t p, std::int32_t q) {
    const double fx = levelFactorX(frame);
    const double fy = levelFactorY(frame);
    PanelPoint point;
    // p 4000 at factor 0.25 with offset 500 gives x 500; yb counts from the panel's bottom edge.
    point.x = truncToInt(p * fx - frame.offsetX);
    point.yb = truncToInt(q * fy - frame.offsetY);
    return point;
}

bool visibleOnPanel(const ViewFrame& frame, PanelPoint point) {
    // Strict: a point on an edge (0, the width or the height) counts as outside.
    return point.x > 0 && point.x < frame.panelWidth && point.yb > 0 && point.yb < frame.panelHeight;
}

DetailedPoint PanelToDetailed(const ViewFrame& frame, std::int32_t x, std::int32_t y) {
    // The factor is formed first and kept in double, unlike the drawing direction's float.
    const double kx = exactRatio(frame.detailedMapWidth, frame.mapWidth);
    const double ky = exactRatio(frame.detailedMapHeight, frame.mapHeight);
    DetailedPoint point;
    // Panel y counts from the top: y 0 on an 800-high panel with offsetY 100 and factor 4 gives
    // (100 + 800 − 0) × 4 = 3600.
    point.x = truncToInt(kx * (static_cast<double>(x) + frame.offsetX));
    point.y = truncToInt(ky * (static_cast<double>(frame.offsetY) + frame.panelHeight - y));
    return point;
}

AxisRange VisibleRange(std::int32_t off, std::int32_t extent, std::int32_t step, std::int32_t overlap,
                       std::int32_t cacheLast) {
    AxisRange range;
    if (step <= 0) {
        return range;
    }
    const std::int64_t end = static_cast<std::int64_t>(off) + extent;
    // Sheet i spans step + overlap pixels from i × step; step 450, overlap 50, off 0 and extent
    // 930 give first 0 and last 2, reduced to 1 because 930 mod 450 = 30 ≤ 50.
    range.first = off / step;
    range.last = static_cast<std::int32_t>(end / step);
    // The far edge inside the strip that sheet last - 1 shares with sheet last: last - 1 reaches it.
    if (end % step <= overlap && range.last > 0) {
        --range.last;
    }
    // A negative cacheLast sets no cap; if capping leaves last before first, first drops to last
    // and shifted tells sheetCopies to read one step further into that sheet.
    if (cacheLast >= 0) {
        range.last = std::min(range.last, cacheLast);
    }
    if (range.last < range.first) {
        range.first = range.last;
        range.shifted = true;
    }
    return range;
}

AxisRange cacheRange(std::int32_t mapSize, std::int32_t off, std::int32_t extent, std::int32_t step,
                     std::int32_t overlap) {
    // A map that fits in the panel on this axis gets the default range.
    if (mapSize <= extent) {
        return {};
    }
    return VisibleRange(off, extent, step, overlap);
}

std::vector<SheetCopy> sheetCopies(const ViewFrame& frame, const SheetGeometry& sheets,
                                   std::int32_t cacheLastCol, std::int32_t cacheLastRow) {
    std::vector<SheetCopy> copies;
    const std::int32_t sx = sheets.stepX();
    const std::int32_t sy = sheets.stepY();
    if (sx <= 0 || sy <= 0) {
        return copies;
    }
    const std::int32_t offX = frame.offsetX;
    const std::int32_t offY = frame.offsetY;
    const std::int32_t w = frame.panelWidth;
    const std::int32_t h = frame.panelHeight;
    const std::int32_t sh = sheets.sheetHeight;
    const AxisRange cols = VisibleRange(offX, w, sx, sheets.overlapX, cacheLastCol);
    const AxisRange rows = VisibleRange(offY, h, sy, sheets.overlapY, cacheLastRow);
    const std::int32_t fx = cols.shifted ? 1 : 0;
    const std::int32_t fy = rows.shifted ? 1 : 0;
    // Non-last columns stop at the step, leaving their right overlap strip to the next; off 1000,
    // width 1000 and step 450 give columns 2 to 4, widths 350, 450 and 200, placed at 0, 350 and
    // 800.
    for (std::int32_t c = cols.first; c <= cols.last; ++c) {
        const std::int32_t srcLeft = c == cols.first ? offX % sx + sx * fx : 0;
        const std::int32_t dstLeft = c == cols.first ? 0 : sx * c - offX;
        const std::int32_t srcRight = c == cols.last ? offX + w - sx * cols.last : sx;
        for (std::int32_t r = rows.first; r <= rows.last; ++r) {
            // Rows go up from the map's bottom while sheet images count down, so the first row's
            // source bottom is the sheet height less how far the view starts inside it, drawn
            // against the panel's bottom; non-last rows start at overlapY, leaving their top strip
            // to the row above.
            const std::int32_t srcBottom = r == rows.first ? sh - offY % sy - sy * fy : sh;
            const std::int32_t dstBottom = r == rows.first ? h : h - (sy * r - offY);
            const std::int32_t srcTop = r == rows.last ? sy * rows.last + sh - offY - h : sheets.overlapY;
            SheetCopy copy;
            copy.col = c;
            copy.row = r;
            copy.srcLeft = srcLeft;
            copy.srcTop = srcTop;
            copy.width = srcRight - srcLeft;
            copy.height = srcBottom - srcTop;
            copy.dstLeft = dstLeft;
            // Turns the bottom-based placement into the top-left corner the copy is drawn at.
            copy.dstTop = dstBottom - copy.height;
            copies.push_back(copy);
        }
    }
    return copies;
}

std::int32_t clampOffset(std::int32_t offset, std::int32_t mapSize, std::int32_t extent) {
    // Keeps the offset in [0, mapSize − extent]: with map 3000 and panel 1000, offset 2500 becomes
    // 2000; a map smaller than the panel gives 0.
    if (offset > mapSize - extent) {
        offset = mapSize - extent;
    }
    return std::max(offset, 0);
}

std::int32_t levelChangeOffset(std::int32_t offset, std::int32_t extent, float factor,
                               std::int32_t newMapSize) {
    // Fixes the map point at the panel centre across the scale change: (half + offset) × factor −
    // half.
    const std::int32_t half = extent / 2;
    const std::int32_t moved =
        truncToInt((static_cast<double>(half) + offset) * static_cast<double>(factor) - half);
    return clampOffset(moved, newMapSize, extent);
}

std::vector<MarkerCorner> routeMarkerCorners(std::int32_t x, std::int32_t y, std::int32_t course,
                                             std::int32_t markerSize) {
    // Degrees turning clockwise on screen from up: course 0 puts the tip at (x, y − 2.5 r), course
    // 90 at (x + 2.5 r, y).
    const double a = course * std::numbers::pi * (1.0 / 180.0);
    const double s = std::sin(a);
    const double c = std::cos(a);
    const double r = markerSize;
    const double px = x;
    const double py = y;
    // Four corners of a square of half-side r turned by the course, then the tip; for course 0 the
    // corners are (x − r, y − r), (x − r, y + r), (x + r, y + r) and (x + r, y − r), and the
    // polygon closes from the tip back to the first.
    return {
        {truncToInt(px + r * (s - c)), truncToInt(py - r * (s + c))},
        {truncToInt(px - r * (s + c)), truncToInt(py - r * (s - c))},
        {truncToInt(px - r * (s - c)), truncToInt(py + r * (s + c))},
        {truncToInt(px + r * (s + c)), truncToInt(py + r * (s - c))},
        {truncToInt(px + 2.5 * r * s), truncToInt(py - 2.5 * r * c)},
    };
}

} // namespace georef::ui
