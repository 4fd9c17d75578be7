/*
 * Fits grid nodes to tie points by hill climbing. For one node, OptimizeNode tries eight moves of
 * size eps and keeps the one that lowers the summed pixel error of all tie points, or leaves the
 * node in place. The fitter caches each point's predicted pixel and error, the sorted set of nodes
 * its projection read, and, for each node, the points that read it. A move therefore re-projects
 * only the points reading that node. Because these caches index the nodes of the current grid,
 * gridReplaced must run after every grid rebuild and before OptimizeNode. Drawing goes to the
 * optional FitView, either as full redraws or limited to changed dots.
 */
#include "georef/core/GridFit.h"

#include "georef/core/GridProjection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace georef {

namespace {

// A filter bound as the table's filter text carries it: 15 significant digits.
double filterBound(double value) {
    // The value is written with 15 significant digits and parsed back; if formatting fails, the
    // value is returned unchanged. For example, 37.42156653991234 becomes 37.4215665399123.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    double parsed = value;
    if (ec == std::errc()) {
        std::from_chars(buffer, end, parsed);
    }
    return parsed;
}

// Eps divided by 1.4, not by the square root of 2: the diagonal moves are slightly longer than
// the straight ones.
constexpr double kDiagonal = 0.7142857142857143;

} // namespace

// Each difference is capped at the int32 maximum, so the sum of the two squares stays below 2^63.
std::int64_t squaredPixelDistance(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    const std::int64_t dx = std::min<std::int64_t>(std::abs(std::int64_t{ax} - bx), kLimit);
    const std::int64_t dy = std::min<std::int64_t>(std::abs(std::int64_t{ay} - by), kLimit);
    return dx * dx + dy * dy;
}

// The points are taken by value and moved in. The per-point caches are sized here, while the
// per-node reader lists wait for gridReplaced.
GridFitter::GridFitter(FitGrid& fit, std::vector<TiePoint> points, FitView* view)
    : m_fit(fit), m_points(std::move(points)), m_view(view), m_predicted(m_points.size()),
      m_readNodes(m_points.size()), m_stamp(m_points.size(), 0) {}

GridFitter::Prediction GridFitter::predict(const TiePoint& point,
                                           std::vector<std::uint32_t>* readNodes) const {
    Prediction p;
    // When readNodes is not null, it receives the indices of the nodes the projection read; these
    // may repeat, which is why callers sort them and remove duplicates.
    projectGeoToPixel(m_fit.FitLon, m_fit.FitLat, m_fit.FitCellW, m_fit.FitCellH, point.DX, point.DY, p.x,
                      p.y, readNodes);
    p.error =
        std::sqrt(static_cast<double>(squaredPixelDistance(point.AbsPixelX, point.AbsPixelY, p.x, p.y)));
    return p;
}

void GridFitter::gridReplaced() {
    // The node dots have just been drawn over the picture, so the next OptimizeNode redraws every
    // predicted dot instead of tracking changes.
    m_redrawAll = true;
    // One reader list per node, indexed like FitLon.index(i, j).
    m_readers.assign(static_cast<std::size_t>(m_fit.FitNodesX) * static_cast<std::size_t>(m_fit.FitNodesY),
                     {});
    for (std::size_t k = 0; k < m_points.size(); ++k) {
        std::vector<std::uint32_t>& nodes = m_readNodes[k];
        nodes.clear();
        m_predicted[k] = predict(m_points[k], &nodes);
        // Sorted and unique, so each point appears once in a node's list and binary_search works
        // on the set.
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        for (std::uint32_t node : nodes) {
            m_readers[node].push_back(static_cast<std::uint32_t>(k));
        }
    }
}

void GridFitter::refreshPoint(std::size_t index) {
    std::vector<std::uint32_t> nodes;
    m_predicted[index] = predict(m_points[index], &nodes);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    // Lists of nodes the point no longer reads keep a stale entry; affectedPoints drops it.
    const std::vector<std::uint32_t>& old = m_readNodes[index];
    // The point is added only to the lists of nodes it newly reads; lists of nodes it already read
    // still hold it.
    for (std::uint32_t node : nodes) {
        if (!std::binary_search(old.begin(), old.end(), node)) {
            m_readers[node].push_back(static_cast<std::uint32_t>(index));
        }
    }
    m_readNodes[index] = std::move(nodes);
}

std::vector<std::uint32_t> GridFitter::affectedPoints(std::uint32_t node) {
    // The stamp value marks the points collected by this call. When the counter wraps to 0, every
    // stamp is cleared so that old marks cannot match.
    if (++m_stampValue == 0) {
        std::fill(m_stamp.begin(), m_stamp.end(), 0);
        m_stampValue = 1;
    }
    std::vector<std::uint32_t>& readers = m_readers[node];
    std::size_t kept = 0;
    // Entries already stamped in this call are duplicates, and entries whose point no longer reads
    // the node are stale; both are dropped while the list is compacted in place.
    for (std::uint32_t point : readers) {
        if (m_stamp[point] == m_stampValue) {
            continue;
        }
        const std::vector<std::uint32_t>& nodes = m_readNodes[point];
        if (std::binary_search(nodes.begin(), nodes.end(), node)) {
            m_stamp[point] = m_stampValue;
            readers[kept++] = point;
        }
    }
    readers.resize(kept);
    // The result is a copy, so the reader-list appends made later by refreshPoint do not disturb
    // the caller's vector.
    return readers;
}

// The precondition is that m_scratch holds every point's cached error. For example, with errors 1,
// 2 and 3 and point 1 changed to 0.5, the sum is 4.5, and scratch[1] is restored to 2 for the next
// candidate.
double GridFitter::sumWith(const std::vector<std::uint32_t>& affected, const std::vector<double>& errors) {
    // The sum in table order, as a walk over all tie points forms it, with the affected points'
    // errors replaced.
    std::vector<double>& scratch = m_scratch;
    for (std::size_t k = 0; k < affected.size(); ++k) {
        scratch[affected[k]] = errors[k];
    }
    double sum = 0.0;
    for (double e : scratch) {
        sum += e;
    }
    for (std::uint32_t point : affected) {
        scratch[point] = m_predicted[point].error;
    }
    return sum;
}

// The box spans the node and its neighbours, clipped at the grid edges; the node qualifies if any
// tie point's DX and DY fall inside it.
bool GridFitter::NodeHasTiePoints(std::int32_t i, std::int32_t j) const {
    const std::int32_t i0 = std::max(i - 1, 0);
    const std::int32_t i1 = std::min(i + 1, m_fit.FitNodesX - 1);
    const std::int32_t j0 = std::max(j - 1, 0);
    const std::int32_t j1 = std::min(j + 1, m_fit.FitNodesY - 1);
    double lonMin = 180.0;
    double latMin = 90.0;
    double lonMax = 0.0;
    double latMax = 0.0;
    for (std::int32_t ii = i0; ii <= i1; ++ii) {
        for (std::int32_t jj = j0; jj <= j1; ++jj) {
            lonMin = std::min(lonMin, m_fit.FitLon(ii, jj));
            lonMax = std::max(lonMax, m_fit.FitLon(ii, jj));
            latMin = std::min(latMin, m_fit.FitLat(ii, jj));
            latMax = std::max(latMax, m_fit.FitLat(ii, jj));
        }
    }
    // Rounding the bounds to 15 digits lets a point lying exactly on a bound compare as it would
    // against the table's filter text.
    lonMin = filterBound(lonMin);
    lonMax = filterBound(lonMax);
    latMin = filterBound(latMin);
    latMax = filterBound(latMax);
    return std::any_of(m_points.begin(), m_points.end(), [&](const TiePoint& p) {
        return p.DX >= lonMin && p.DX <= lonMax && p.DY >= latMin && p.DY <= latMax;
    });
}

// Every point is projected fresh, ignoring the cache, and no read lists are gathered.
double GridFitter::TotalFitError() const {
    double sum = 0.0;
    for (const TiePoint& point : m_points) {
        sum += predict(point, nullptr).error;
    }
    return sum;
}

// Values of k from 1 to 4 move the node east, north, west or south by eps; 5 to 8 move it
// diagonally by eps * kDiagonal (about 0.00714 for eps 0.01); any other k keeps the start.
FitCorner GridFitter::candidatePosition(const FitGrid& fit, std::int32_t i, std::int32_t j, int k,
                                        double lon0, double lat0, double eps, double epsMin) {
    const double d = eps * kDiagonal;
    FitCorner c{lon0, lat0};
    bool east = false;
    bool west = false;
    bool north = false;
    bool south = false;
    switch (k) {
    case 1:
        c.lon = lon0 + eps;
        east = true;
        break;
    case 2:
        c.lat = lat0 + eps;
        north = true;
        break;
    case 3:
        c.lon = lon0 - eps;
        west = true;
        break;
    case 4:
        c.lat = lat0 - eps;
        south = true;
        break;
    case 5:
        c = {lon0 - d, lat0 - d};
        west = south = true;
        break;
    case 6:
        c = {lon0 + d, lat0 - d};
        east = south = true;
        break;
    case 7:
        c = {lon0 - d, lat0 + d};
        west = north = true;
        break;
    case 8:
        c = {lon0 + d, lat0 + d};
        east = north = true;
        break;
    default:
        break;
    }
    // Each clamp looks only at the one neighbour in the direction of the move, where it exists, and
    // keeps longitudes growing east along the row and latitudes growing north along the column.
    if (east && i + 1 < fit.FitNodesX && c.lon > fit.FitLon(i + 1, j)) {
        // Example: lon0 10.000, eps 0.01, east neighbour at 10.005 and epsMin 0.0001 give a
        // clamped longitude of 10.0049.
        c.lon = fit.FitLon(i + 1, j) - epsMin;
    }
    if (west && i > 0 && c.lon < fit.FitLon(i - 1, j)) {
        c.lon = fit.FitLon(i - 1, j) + epsMin;
    }
    if (north && j + 1 < fit.FitNodesY && c.lat > fit.FitLat(i, j + 1)) {
        c.lat = fit.FitLat(i, j + 1) - epsMin;
    }
    if (south && j > 0 && c.lat < fit.FitLat(i, j - 1)) {
        c.lat = fit.FitLat(i, j - 1) + epsMin;
    }
    return c;
}

// Each candidate is written into the grid and only the affected points are re-projected. bestError
// starts at the current total and the test is strict, so a candidate must strictly improve, and on
// ties the lower k wins.
bool GridFitter::OptimizeNode(std::int32_t i, std::int32_t j, double eps, double epsMin) {
    const double lon0 = m_fit.FitLon(i, j);
    const double lat0 = m_fit.FitLat(i, j);
    // Only tie points whose projection read this node can change when it moves; they are marked in
    // m_stamp until the next call.
    const std::vector<std::uint32_t> affected =
        affectedPoints(static_cast<std::uint32_t>(m_fit.FitLon.index(i, j)));
    // After the nodes were drawn over the whole picture every predicted dot is redrawn once.
    const bool changesOnly = m_view != nullptr && m_view->tracksChanges() && !m_redrawAll;
    if (m_view != nullptr) {
        if (changesOnly) {
            m_view->beginChanges();
        }
        // A blue dot marks the node being worked on, and the repaint shows it at once.
        drawGeoDot(lon0, lat0, FitColor::clBlue, FitColor::clBlue, 3);
        m_view->repaintImage();
        if (changesOnly) {
            // The erasing of a dot that will be redrawn in the same place is covered by the redraw.
            for (const std::uint32_t k : affected) {
                const Prediction& p = m_predicted[k];
                if (p.x != kNoPixel) {
                    m_view->markDot(p.x, p.y, 2, FitColor::clGreen);
                    m_view->drawFitDot(p.x, p.y, FitColor::clWhite, FitColor::clWhite, 2, m_points[k].ID);
                }
            }
        } else {
            drawPredicted(FitColor::clWhite, FitColor::clWhite, 2);
        }
    }

    // The scratch copy is rebuilt on every call because refreshPoint changes the cached errors
    // after a move.
    m_scratch.resize(m_points.size());
    for (std::size_t k = 0; k < m_points.size(); ++k) {
        m_scratch[k] = m_predicted[k].error;
    }
    double e0 = 0.0;
    for (double e : m_scratch) {
        e0 += e;
    }

    std::vector<double> errors(affected.size());
    double bestError = e0;
    int best = 0;
    // After the loop the node holds the last candidate's position; the winner is written back
    // below.
    for (int k = 1; k <= 8; ++k) {
        const FitCorner c = candidatePosition(m_fit, i, j, k, lon0, lat0, eps, epsMin);
        m_fit.FitLon(i, j) = c.lon;
        m_fit.FitLat(i, j) = c.lat;
        for (std::size_t a = 0; a < affected.size(); ++a) {
            errors[a] = predict(m_points[affected[a]], nullptr).error;
        }
        const double e = sumWith(affected, errors);
        if (e < bestError) {
            bestError = e;
            best = k;
        }
    }

    if (m_view != nullptr) {
        drawGeoDot(lon0, lat0, FitColor::clWhite, FitColor::clWhite, 3);
    }
    // The winner is recomputed with the same arguments, and its neighbours have not moved, so it
    // equals the position that was scored.
    const FitCorner winner =
        best == 0 ? FitCorner{lon0, lat0} : candidatePosition(m_fit, i, j, best, lon0, lat0, eps, epsMin);
    m_fit.FitLon(i, j) = winner.lon;
    m_fit.FitLat(i, j) = winner.lat;
    // When the node stays put, the cached predictions are still valid and nothing is re-projected.
    if (best != 0) {
        for (std::uint32_t point : affected) {
            refreshPoint(point);
        }
    }
    // bestError is the total with the node at the winner; it equals the starting total when no
    // move won.
    m_fit.FitError = bestError;
    if (m_view != nullptr) {
        drawGeoDot(winner.lon, winner.lat, FitColor::clWhite, FitColor::clBlack, 2);
        if (changesOnly) {
            // In table order, a dot is redrawn if its point was affected (stamped in this call) or
            // if it overlaps anything drawn since beginChanges.
            for (std::size_t k = 0; k < m_points.size(); ++k) {
                const Prediction& p = m_predicted[k];
                if (p.x != kNoPixel && (m_stamp[k] == m_stampValue ||
                                        m_view->dotTouchesChanges(p.x, p.y, 2, FitColor::clGreen))) {
                    m_view->drawFitDot(p.x, p.y, FitColor::clGreen, FitColor::clBlack, 2, m_points[k].ID);
                }
            }
        } else {
            drawPredicted(FitColor::clGreen, FitColor::clBlack, 2);
            // After this full redraw, later calls may switch to change tracking.
            m_redrawAll = false;
        }
        m_view->showFitError(bestError);
        m_view->repaintImage();
    }
    return best != 0;
}

// Points whose projection gave kNoPixel are skipped.
void GridFitter::drawPredicted(FitColor fill, FitColor outline, std::int32_t radius) const {
    if (m_view == nullptr) {
        return;
    }
    for (std::size_t k = 0; k < m_points.size(); ++k) {
        const Prediction& p = m_predicted[k];
        if (p.x != kNoPixel) {
            m_view->drawFitDot(p.x, p.y, fill, outline, radius, m_points[k].ID);
        }
    }
}

// A zero-width or zero-height box is skipped so the divisions below never divide by zero. Example:
// mapWidth 1000, box from 10 to 12 and lon 11 give x = 500.
void GridFitter::drawGeoDot(double lon, double lat, FitColor fill, FitColor outline,
                            std::int32_t radius) const {
    if (m_view == nullptr || m_fit.LonMax == m_fit.LonMin || m_fit.LatMax == m_fit.LatMin) {
        return;
    }
    // The product is formed before the division, then truncated toward zero.
    const double x = m_fit.mapWidth * (lon - m_fit.LonMin) / (m_fit.LonMax - m_fit.LonMin);
    const double y = m_fit.mapHeight * (lat - m_fit.LatMin) / (m_fit.LatMax - m_fit.LatMin);
    // The bounds admit exactly the values that truncate into the int32 range, so the cast is
    // defined; NaN fails the test as well.
    if (!(x > -2147483649.0 && x < 2147483648.0 && y > -2147483649.0 && y < 2147483648.0)) {
        return;
    }
    m_view->drawFitDot(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), fill, outline, radius, 0);
}

} // namespace georef
