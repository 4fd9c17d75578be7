#pragma once

#include "georef/core/FitGrid.h"
#include "georef/core/FitView.h"
#include "georef/core/TiePoint.h"

#include <cstdint>
#include <vector>

namespace georef {

// Moves fit nodes towards the tie points. Works on a copy of the tie points taken when it is made
// (the table cannot change while a run holds the window) and keeps, for every tie point, its
// predicted pixel and the nodes its projection read, so that trying a node position recomputes
// only the tie points that node can change. Error sums are formed exactly as a full walk over the
// tie points in their order would form them.
class GridFitter {
public:
    // `fit` must outlive the fitter; `view` may be null.
    GridFitter(FitGrid& fit, std::vector<TiePoint> points, FitView* view);

    // Call after the fit grid was filled or refined: recomputes every tie point's prediction.
    void gridReplaced();

    // Whether a tie point lies in the inclusive box of node (i, j) and its neighbours. The box
    // accumulators start at lon 180 / lat 90 for the minima and at 0 for the maxima, and the bounds
    // are taken to 15 significant digits, as the tie-point table's filter text carries them.
    bool NodeHasTiePoints(std::int32_t i, std::int32_t j) const;

    // Sum over the tie points of the pixel distance between the fit grid's prediction and the true
    // pixel, squares formed in 64-bit integers. Computed afresh over the grid as it stands.
    double TotalFitError() const;

    // Tries the eight moves of node (i, j) by eps (diagonals by eps / 1.4), keeps the one with the
    // strictly lowest error, sets FitError and returns true when the node moved.
    bool OptimizeNode(std::int32_t i, std::int32_t j, double eps, double epsMin);

    // Position of candidate k (1..8) of node (i, j) from (lon0, lat0), with the neighbour clamps.
    static FitCorner candidatePosition(const FitGrid& fit, std::int32_t i, std::int32_t j, int k, double lon0,
                                       double lat0, double eps, double epsMin);

    // Draw every tie point where the fit grid now puts it.
    void drawPredicted(FitColor fill, FitColor outline, std::int32_t radius) const;
    // Draw a longitude/latitude scaled by the corner box; left out when the box is flat.
    void drawGeoDot(double lon, double lat, FitColor fill, FitColor outline, std::int32_t radius) const;

    const std::vector<TiePoint>& points() const { return m_points; }

private:
    struct Prediction {
        std::int32_t x = 0;
        std::int32_t y = 0;
        double error = 0;
    };

    Prediction predict(const TiePoint& point, std::vector<std::uint32_t>* readNodes) const;
    void refreshPoint(std::size_t index);
    std::vector<std::uint32_t> affectedPoints(std::uint32_t node);
    double sumWith(const std::vector<std::uint32_t>& affected, const std::vector<double>& errors);

    FitGrid& m_fit;
    std::vector<TiePoint> m_points;
    FitView* m_view;
    std::vector<Prediction> m_predicted;
    std::vector<std::vector<std::uint32_t>> m_readNodes; // per tie point, sorted
    std::vector<std::vector<std::uint32_t>> m_readers;   // per node; may hold stale entries
    std::vector<double> m_scratch;                       // per tie point: its error, for trial sums
    std::vector<std::uint32_t> m_stamp;                  // per tie point, for de-duplication
    std::uint32_t m_stampValue = 0;
    bool m_redrawAll = true; // the next node redraws every predicted dot (the grid was just drawn)
};

// Squared pixel distance, each axis difference limited to 2^31 - 1 so that the 64-bit sum of the
// two squares cannot overflow.
std::int64_t squaredPixelDistance(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by);

} // namespace georef
