#include "georef/core/GridProjection.h"

#include <cmath>

namespace georef {

namespace {

// Position of coordinate v on a cell edge running from value vA at pixel pA to vB at pB. The larger
// of the two distances goes into the divisor, so a point on a node gives the node's pixel exactly.
// A point on either node takes that node's pixel even when the edge is flat or reversed.
double edgeSplit(double v, double vA, double pA, double vB, double pB) {
    const double a = v - vA;
    const double b = vB - v;
    if (a == 0) {
        return pA;
    }
    if (b == 0) {
        return pB;
    }
    if (a < b) {
        const double r = a / b;
        return (pB * r + pA) / (1 + r);
    }
    const double r = b / a;
    return (pA * r + pB) / (1 + r);
}

bool toPixel(double value, std::int32_t& pixel) {
    // Truncation toward zero; anything outside the 32-bit range or not finite cannot be a pixel.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return false;
    }
    pixel = static_cast<std::int32_t>(value);
    return true;
}

bool usable(const NodeArray& lon, const NodeArray& lat) {
    return lon.columns() >= 2 && lon.rows() >= 2 && lat.columns() == lon.columns() &&
           lat.rows() == lon.rows();
}

} // namespace

bool projectGeoToPixel(const NodeArray& lon, const NodeArray& lat, std::int32_t cellW, std::int32_t cellH,
                       double pointLon, double pointLat, std::int32_t& x, std::int32_t& y,
                       std::vector<std::uint32_t>* readNodes) {
    x = kNoPixel;
    y = kNoPixel;
    if (!usable(lon, lat)) {
        return false;
    }
    const std::int32_t nodesX = lon.columns();
    const std::int32_t nodesY = lon.rows();
    auto read = [&](std::int32_t i, std::int32_t j) {
        if (readNodes != nullptr) {
            readNodes->push_back(static_cast<std::uint32_t>(lon.index(i, j)));
        }
    };

    // Walk from the south-west node towards the point: move to the first of five neighbours
    // (south-east, east, north-east, north, north-west) that lies at or south-west of the point
    // and strictly nearer to it. The last column and row are never entered, so the walk ends on
    // the south-west node of a cell.
    std::int32_t ci = 0;
    std::int32_t cj = 0;
    read(0, 0);
    double best =
        (pointLon - lon(0, 0)) * (pointLon - lon(0, 0)) + (pointLat - lat(0, 0)) * (pointLat - lat(0, 0));
    static constexpr std::int32_t kStepI[5] = {1, 1, 1, 0, -1};
    static constexpr std::int32_t kStepJ[5] = {-1, 0, 1, 1, 1};
    for (bool moved = true; moved;) {
        moved = false;
        for (int k = 0; k < 5; ++k) {
            const std::int32_t ni = ci + kStepI[k];
            const std::int32_t nj = cj + kStepJ[k];
            if (ni < 0 || nj < 0 || ni == nodesX - 1 || nj == nodesY - 1) {
                continue;
            }
            read(ni, nj);
            const double nodeLon = lon(ni, nj);
            const double nodeLat = lat(ni, nj);
            if (!(pointLon >= nodeLon && pointLat >= nodeLat)) {
                continue;
            }
            const double d =
                (pointLon - nodeLon) * (pointLon - nodeLon) + (pointLat - nodeLat) * (pointLat - nodeLat);
            if (d < best) {
                ci = ni;
                cj = nj;
                best = d;
                moved = true;
                break;
            }
        }
    }
    read(ci + 1, cj);
    read(ci, cj + 1);
    read(ci + 1, cj + 1);

    if (cellW == 0 || cellH == 0) {
        return false;
    }
    const double w = cellW;
    const double h = cellH;
    const double x0 = static_cast<double>(ci) * w;
    const double x1 = static_cast<double>(ci + 1) * w;
    const double y0 = static_cast<double>(cj) * h;
    const double y1 = static_cast<double>(cj + 1) * h;

    // Constant-longitude line from the south edge to the north edge, constant-latitude line from
    // the west edge to the east edge; the pixel is their intersection.
    const double xb = edgeSplit(pointLon, lon(ci, cj), x0, lon(ci + 1, cj), x1);
    const double xt = edgeSplit(pointLon, lon(ci, cj + 1), x0, lon(ci + 1, cj + 1), x1);
    const double yl = edgeSplit(pointLat, lat(ci, cj), y0, lat(ci, cj + 1), y1);
    const double yr = edgeSplit(pointLat, lat(ci + 1, cj), y0, lat(ci + 1, cj + 1), y1);

    const double d = 1 - (yr - yl) * (xt - xb) / (w * h);
    if (d == 0) {
        return false;
    }
    const double px = (xb + ((yl - y0) - x0 * (yr - yl) / w) * (xt - xb) / h) / d;
    const double py = yl + (px - x0) * (yr - yl) / w;

    std::int32_t ix = 0;
    std::int32_t iy = 0;
    if (!toPixel(px, ix) || !toPixel(py, iy)) {
        return false;
    }
    x = ix;
    y = iy;
    return true;
}

bool projectPixelToGeo(const NodeArray& lon, const NodeArray& lat, std::int32_t cellW, std::int32_t cellH,
                       std::int32_t mapWidth, std::int32_t mapHeight, std::int32_t px, std::int32_t py,
                       double& pointLon, double& pointLat) {
    pointLon = 0;
    pointLat = 0;
    if (!usable(lon, lat) || cellW <= 0 || cellH <= 0) {
        return false;
    }
    const std::int32_t nodesX = lon.columns();
    const std::int32_t nodesY = lon.rows();

    // The cell under the pixel; pixels outside the grid are taken on its nearest edge.
    std::int32_t i = px / cellW;
    std::int32_t j = py / cellH;
    double fx = px;
    double fy = py;
    if (i >= nodesX - 1) {
        i = nodesX - 2;
        fx = mapWidth;
    } else if (px < 0) {
        i = 0;
        fx = 0;
    }
    if (j >= nodesY - 1) {
        j = nodesY - 2;
        fy = mapHeight;
    } else if (py < 0) {
        j = 0;
        fy = 0;
    }
    const double w = cellW;
    const double h = cellH;
    const double x0 = static_cast<double>(i) * w;
    const double x1 = x0 + w;
    const double y0 = static_cast<double>(j) * h;
    const double y1 = y0 + h;

    const double g00 = lon(i, j);
    const double g10 = lon(i + 1, j);
    const double g01 = lon(i, j + 1);
    const double g11 = lon(i + 1, j + 1);
    const double l00 = lat(i, j);
    const double l10 = lat(i + 1, j);
    const double l01 = lat(i, j + 1);
    const double l11 = lat(i + 1, j + 1);

    // The exact inverse of the cell model of projectGeoToPixel: the longitude whose line and the
    // latitude whose line pass through (fx, fy).
    const double lonSouth = g10 - g00;
    const double lonNorth = g11 - g01;
    const double latWest = l01 - l00;
    const double latEast = l11 - l10;
    if (lonSouth != 0 && lonNorth != 0 && latWest != 0 && latEast != 0) {
        const double lonDen = w * ((y1 - fy) / lonSouth + (fy - y0) / lonNorth);
        const double latDen = h * ((x1 - fx) / latWest + (fx - x0) / latEast);
        if (lonDen != 0 && latDen != 0) {
            const double lonValue = (h * fx + (y1 - fy) * (x1 * g00 - x0 * g10) / lonSouth +
                                     (fy - y0) * (x1 * g01 - x0 * g11) / lonNorth) /
                                    lonDen;
            const double latValue = (w * fy + (fx - x0) * (y1 * l10 - y0 * l11) / latEast +
                                     (x1 - fx) * (y1 * l00 - y0 * l01) / latWest) /
                                    latDen;
            if (std::isfinite(lonValue) && std::isfinite(latValue)) {
                pointLon = lonValue;
                pointLat = latValue;
                return true;
            }
        }
    }
    // A flat edge: the cell model has no unique answer; give the bilinear blend of the four nodes.
    const double u = (fx - x0) / w;
    const double v = (fy - y0) / h;
    pointLon = (1 - u) * (1 - v) * g00 + u * (1 - v) * g10 + (1 - u) * v * g01 + u * v * g11;
    pointLat = (1 - u) * (1 - v) * l00 + u * (1 - v) * l10 + (1 - u) * v * l01 + u * v * l11;
    return false;
}

bool GeoToPixel(const MapState& map, double lon, double lat, std::int32_t& x, std::int32_t& y) {
    return projectGeoToPixel(map.GridLon, map.GridLat, map.GridCellW, map.GridCellH, lon, lat, x, y);
}

bool PixelToGeo(const MapState& map, std::int32_t px, std::int32_t py, double& lon, double& lat) {
    return projectPixelToGeo(map.GridLon, map.GridLat, map.GridCellW, map.GridCellH, map.detailedWidth(),
                             map.detailedHeight(), px, py, lon, lat);
}

bool GeoToPixelFit(const FitGrid& fit, double lon, double lat, std::int32_t& x, std::int32_t& y) {
    return projectGeoToPixel(fit.FitLon, fit.FitLat, fit.FitCellW, fit.FitCellH, lon, lat, x, y);
}

} // namespace georef
