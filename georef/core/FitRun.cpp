#include "georef/core/FitRun.h"

#include "georef/core/FitGrid.h"
#include "georef/core/GridFit.h"

#include "platform/vcl/Convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace georef {

namespace {

FitCorner cornerOf(const FitCornerTexts& t) {
    FitCorner c;
    c.lon = cornerDegrees(t.lonDegrees, t.lonMinutes, t.lonSeconds);
    c.lat = cornerDegrees(t.latDegrees, t.latMinutes, t.latSeconds);
    return c;
}

// Fixed notation with six decimals of a value rounded to nine significant digits. Below 1000 (every
// degree value) nine significant digits reach at least the sixth decimal, so the value is rounded
// once, straight to six decimals; rounding to nine digits first would round a second time
// (37.4215665399 would become 37.4215665 and then 37.421566). From 1000 on the digits after the
// ninth significant one are written as 0.
std::string fixed9x6(double value) {
    char buffer[64];
    std::string text;
    if (!std::isfinite(value) || std::fabs(value) < 1000) {
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
        text.assign(buffer, ec == std::errc() ? end : buffer);
    } else {
        // "d.dddddddde+XX": nine digits and the power of ten of the first.
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 8);
        const std::string_view sci(buffer, ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
        const std::size_t mark = sci.find('e');
        if (mark == std::string_view::npos) {
            return std::string(sci);
        }
        const bool negative = sci.front() == '-';
        std::string digits;
        for (const char c : sci.substr(0, mark)) {
            if (c >= '0' && c <= '9') {
                digits.push_back(c);
            }
        }
        int exponent = 0;
        const char* first = sci.data() + mark + 1;
        if (*first == '+') {
            ++first;
        }
        std::from_chars(first, sci.data() + sci.size(), exponent);
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        digits.resize(std::max(digits.size(), integerDigits + 6), '0');
        text =
            (negative ? "-" : "") + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits, 6);
    }
    std::replace(text.begin(), text.end(), '.', platform::vcl::decimalSeparator());
    return text;
}

void drawNodes(const FitGrid& fit, const GridFitter& fitter, bool markEmpty) {
    for (std::int32_t i = 0; i < fit.FitNodesX; ++i) {
        for (std::int32_t j = 0; j < fit.FitNodesY; ++j) {
            const FitColor fill =
                !markEmpty || fitter.NodeHasTiePoints(i, j) ? FitColor::clWhite : FitColor::clRed;
            fitter.drawGeoDot(fit.FitLon(i, j), fit.FitLat(i, j), fill, FitColor::clBlack, 2);
        }
    }
}

} // namespace

double nextFitStep(double eps, double epsMin) {
    const double half = eps * 0.5;
    return half < epsMin ? epsMin : half;
}

std::string fitGridLine(std::int32_t i, std::int32_t j, double lon, double lat) {
    return std::to_string(i) + " " + std::to_string(j) + " " + fixed9x6(lon) + " " + fixed9x6(lat);
}

FitRunResult runGridFit(MapState& map, const std::vector<TiePoint>& points, const FitRunTexts& texts,
                        FitView* view) {
    if (!map.hasMap() || map.NodesX < 2 || map.NodesY < 2) {
        throw FitRefused("Карта не загружена.");
    }
    if (view != nullptr) {
        view->clearImage();
        for (const TiePoint& p : points) {
            view->drawFitDot(p.AbsPixelX, p.AbsPixelY, FitColor::clLime, FitColor::clBlack, 2, p.ID);
        }
    }

    // Every text is converted, in the window's order, before anything is allocated.
    const double epsStart = platform::vcl::StrToFloat(texts.eps);
    const double epsMin = platform::vcl::StrToFloat(texts.epsMin);
    const std::int32_t levels = platform::vcl::StrToInt(texts.levels);
    const std::int32_t extraX = platform::vcl::StrToInt(texts.extraX);
    const std::int32_t extraY = platform::vcl::StrToInt(texts.extraY);
    const FitCorners corners{cornerOf(texts.southWest), cornerOf(texts.southEast), cornerOf(texts.northWest),
                             cornerOf(texts.northEast)};

    // A level ends only when a pass at exactly the minimum step moves nothing: a minimum that
    // halving can never reach would make the run endless.
    if (!(epsMin > 0)) {
        throw FitRefused("Минимальный шаг должен быть больше нуля.");
    }
    if (extraX < 0 || extraY < 0) {
        throw FitRefused("Число дополнительных узлов не может быть отрицательным.");
    }
    if (finalFitNodeCount(levels, extraX, extraY) > kMaxFitNodes) {
        throw FitRefused("Слишком много узлов сетки: уменьшите число шагов или дополнительных узлов.");
    }

    FitGrid fit;
    SetupFitGrid(fit, levels, extraX, extraY, map.detailedWidth(), map.detailedHeight());
    ReadFitCorners(fit, corners);
    FillFitGrid(fit);
    GridFitter fitter(fit, points, view);
    fitter.gridReplaced();
    if (view != nullptr) {
        drawNodes(fit, fitter, false);
        fitter.drawPredicted(FitColor::clGreen, FitColor::clBlack, 2);
        if (!view->confirmStart()) {
            ReleaseFitGrid(fit);
            return {};
        }
    }

    double eps = epsStart;
    for (;;) {
        bool moved = false;
        for (std::int32_t i = 0; i < fit.FitNodesX; ++i) {
            for (std::int32_t j = 0; j < fit.FitNodesY; ++j) {
                if (fitter.NodeHasTiePoints(i, j) && fitter.OptimizeNode(i, j, eps, epsMin)) {
                    moved = true;
                }
            }
        }
        if (moved) {
            continue;
        }
        if (eps != epsMin) {
            eps = nextFitStep(eps, epsMin);
            continue;
        }
        // The level is done: the next one starts again from the initial step.
        eps = epsStart;
        if (view != nullptr) {
            view->showFinishedLevel(fit.FitLevel);
        }
        ++fit.FitLevel;
        if (fit.FitLevel > fit.FitLevels) {
            break;
        }
        RefineFitGrid(fit);
        fitter.gridReplaced();
        if (view != nullptr) {
            drawNodes(fit, fitter, true);
        }
    }

    AdoptFitGrid(fit, map);
    FitRunResult result;
    result.started = true;
    result.fitError = fit.FitError;
    result.nodesX = fit.FitNodesX;
    result.nodesY = fit.FitNodesY;
    result.gridLines.reserve(static_cast<std::size_t>(fit.FitNodesX) *
                             static_cast<std::size_t>(fit.FitNodesY));
    for (std::int32_t i = 0; i < fit.FitNodesX; ++i) {
        for (std::int32_t j = 0; j < fit.FitNodesY; ++j) {
            result.gridLines.push_back(fitGridLine(i, j, fit.FitLon(i, j), fit.FitLat(i, j)));
        }
    }
    ReleaseFitGrid(fit);
    return result;
}

} // namespace georef
