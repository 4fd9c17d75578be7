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
double checkError(const MapState& map) {
    const std::vector<TiePoint> check = synthetic::tiePoints(1000, 99);
    double sum = 0;
    for (const TiePoint& p : check) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        GeoToPixel(map, p.DX, p.DY, x, y);
        sum += std::hypot(double(x) - p.AbsPixelX, double(y) - p.AbsPixelY);
    }
    return sum / double(check.size());
}

void BM_DefaultFit(benchmark::State& state) {
    platform::vcl::setDecimalSeparator('.');
    const auto points = synthetic::tiePoints(static_cast<std::size_t>(state.range(0)), 7);
    const FitRunTexts texts = cornerTexts();
    double before = 0;
    double after = 0;
    for (auto _ : state) {
        MapState map = synthetic::loadedMap();
        before = checkError(map);
        const FitRunResult result = runGridFit(map, points, texts, nullptr);
        benchmark::DoNotOptimize(result.fitError);
        after = checkError(map);
    }
    state.counters["check_px_before"] = before;
    state.counters["check_px_after"] = after;
}

BENCHMARK(BM_DefaultFit)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
