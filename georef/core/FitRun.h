#pragma once

#include "georef/core/FitView.h"
#include "georef/core/MapState.h"
#include "georef/core/TiePoint.h"

#include "platform/vcl/Errors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace georef {

// Degree, minute and second texts of one corner's longitude and latitude.
struct FitCornerTexts {
    std::string lonDegrees;
    std::string lonMinutes = "0";
    std::string lonSeconds = "0";
    std::string latDegrees;
    std::string latMinutes = "0";
    std::string latSeconds = "0";
};

// The texts of the fitting parameters and corners, converted by the run in the window's order
// (initial and minimum step, refinements, extra nodes across and up, then the corners south-west,
// south-east, north-west, north-east, each longitude before its latitude).
struct FitRunTexts {
    std::string eps = "0.01";      // initial step, degrees
    std::string epsMin = "0.0001"; // minimum step, degrees
    std::string levels = "4";      // number of refinements
    std::string extraX = "0";      // extra nodes across
    std::string extraY = "0";      // extra nodes up
    FitCornerTexts southWest;
    FitCornerTexts southEast;
    FitCornerTexts northWest;
    FitCornerTexts northEast;
};

// A run refused before its question because its parameters cannot give a run that ends or fits
// in memory.
class FitRefused : public platform::vcl::Exception {
public:
    using platform::vcl::Exception::Exception;
};

struct FitRunResult {
    bool started = false;               // false: declined at "Start?", nothing changed
    std::vector<std::string> gridLines; // "i j lon lat" per fitted node, i outer, j inner
    double fitError = 0;                // error after the last node optimisation
    std::int32_t nodesX = 0;            // counts of the adopted grid
    std::int32_t nodesY = 0;
};

// The fitting run: builds the fit grid from the corners, optimises it level by level (coarse to
// fine, the step halved down to the minimum whenever a pass moves no node) and finally replaces
// the map state's grid by it. Throws ConvertError for a text that is not a number and FitRefused
// for unusable parameters, both before the question and with the map state unchanged. The map
// must be loaded. `points` is read once; `view` may be null (no drawing, no question).
FitRunResult runGridFit(MapState& map, const std::vector<TiePoint>& points, const FitRunTexts& texts,
                        FitView* view);

// The step after a pass that moved no node: halved, but not below the minimum.
double nextFitStep(double eps, double epsMin);

// One line of the fitted-node list: "i j lon lat", coordinates written with 6 decimals and the
// system's decimal separator: rounded once to six decimals below 1000, to nine significant digits
// from 1000 on.
std::string fitGridLine(std::int32_t i, std::int32_t j, double lon, double lat);

} // namespace georef
