#include "georef/core/FitRun.h"
#include "georef/core/GridProjection.h"
#include "georef/tests/SyntheticMap.h"

#include "platform/vcl/Convert.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace georef;

FitRunTexts cornerTexts() {
    auto corner = [](double x, double y) {
        const synthetic::Geo g = synthetic::trueGeo(x, y);
        FitCornerTexts t;
        t.lonDegrees = platform::vcl::FloatToStr(g.lon);
        t.latDegrees = platform::vcl::FloatToStr(g.lat);
        return t;
    };
    FitRunTexts texts;
    texts.southWest = corner(0, 0);
    texts.southEast = corner(synthetic::kWidth, 0);
    texts.northWest = corner(0, synthetic::kHeight);
    texts.northEast = corner(synthetic::kWidth, synthetic::kHeight);
    return texts;
}

// Mean pixel distance, over check points that took no part in the fit, between where the map's
// grid puts a point and where it really lies.
double meanError(const MapState& map, const std::vector<TiePoint>& check) {
    double sum = 0;
    for (const TiePoint& p : check) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        GeoToPixel(map, p.DX, p.DY, x, y);
        sum += std::hypot(double(x) - p.AbsPixelX, double(y) - p.AbsPixelY);
    }
    return sum / double(check.size());
}

double checkError(const MapState& map) {
    return meanError(map, synthetic::tiePoints(1000, 99));
}

void BM_DefaultFit(benchmark::State& state) {
    platform::vcl::setDecimalSeparator('.');
    const auto points = synthetic::tiePoints(static_cast<std::size_t>(state.range(0)), 7);
    const FitRunTexts texts = cornerTexts();
    double before = 0;
    double after = 0;
    double tieBefore = 0;
    double tieAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MapState map = synthetic::loadedMap();
        before = checkError(map);
        tieBefore = meanError(map, points);
        state.ResumeTiming();
        const FitRunResult result = runGridFit(map, points, texts, nullptr);
        benchmark::DoNotOptimize(result.fitError);
        state.PauseTiming();
        after = checkError(map);
        tieAfter = meanError(map, points);
        state.ResumeTiming();
    }
    // Mean pixel errors of the bilinear start and of the fitted grid, on the tie points and on
    // 1000 check points that took no part in the fit.
    state.counters["tie_px_before"] = tieBefore;
    state.counters["tie_px_after"] = tieAfter;
    state.counters["check_px_before"] = before;
    state.counters["check_px_after"] = after;
}

BENCHMARK(BM_DefaultFit)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
