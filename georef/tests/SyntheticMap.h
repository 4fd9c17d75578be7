#pragma once

#include "georef/core/MapState.h"
#include "georef/core/TiePoint.h"

#include <cmath>
#include <cstdint>
#include <vector>

// A map whose true pixel -> longitude/latitude relation is a smooth distortion of a bilinear one
// (a few hundred pixels at its worst), with tie points taken from that relation. Shared by the
// fitting tests and the fitting benchmark.
namespace georef::synthetic {

inline constexpr std::int32_t kWidth = 12800;
inline constexpr std::int32_t kHeight = 9600;

struct Geo {
    double lon;
    double lat;
};

inline Geo trueGeo(double x, double y) {
    const double u = x / kWidth;
    const double v = y / kHeight;
    return {37.0 + 0.5 * u + 0.03 * u * (1 - u) * (0.5 + v) + 0.01 * std::sin(3.0 * v) * u,
            55.0 + 0.3 * v + 0.02 * v * (1 - v) * (1 + u) - 0.004 * std::sin(2.0 * u) * v};
}

// Tie points at pseudo-random pixels (a fixed sequence per seed).
inline std::vector<TiePoint> tiePoints(std::size_t count, std::uint32_t seed) {
    std::vector<TiePoint> points;
    std::uint64_t state = seed * 2654435761u + 1;
    auto next = [&state](std::int32_t limit) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::int32_t>((state >> 33) % static_cast<std::uint64_t>(limit));
    };
    for (std::size_t k = 0; k < count; ++k) {
        TiePoint p;
        p.ID = static_cast<std::int16_t>(k + 1);
        p.AbsPixelX = next(kWidth);
        p.AbsPixelY = next(kHeight);
        const Geo g = trueGeo(p.AbsPixelX, p.AbsPixelY);
        p.DX = g.lon;
        p.DY = g.lat;
        points.push_back(p);
    }
    return points;
}

// A loaded map of one level with the 2 x 2 grid of the true corners.
inline MapState loadedMap() {
    MapState map;
    map.LevelCount = 1;
    map.LastSheetX = {15};
    map.LastSheetY = {11};
    map.SheetWidth = {800};
    map.SheetHeight = {800};
    map.MapWidth = {kWidth};
    map.MapHeight = {kHeight};
    map.NodesX = 2;
    map.NodesY = 2;
    map.GridLon = NodeArray(2, 2);
    map.GridLat = NodeArray(2, 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        for (std::int32_t j = 0; j < 2; ++j) {
            const Geo g = trueGeo(i * kWidth, j * kHeight);
            map.GridLon(i, j) = g.lon;
            map.GridLat(i, j) = g.lat;
        }
    }
    map.GridCellW = kWidth;
    map.GridCellH = kHeight;
    return map;
}

} // namespace georef::synthetic
