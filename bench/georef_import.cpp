/*
 * Times three operations on a route table of 100,000 tracking rows: importing them from an ODBC
 * tracking source into Table2, refreshing their pixel positions against a shifted grid, and
 * walking the table. One Fixture, made on first use, holds the source, a temporary folder of
 * tables made by a script, and the opened tables, and all three benchmarks share it. Refresh and
 * walk re-import the rows when Table2 does not hold them, so each can also run alone.
 */
#include "georef/core/RouteImport.h"
#include "georef/core/Tables.h"

#include "testing/OdbcTrackingSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kRows = 100000;

// 17 x 17 nodes over a 12800 x 9600 map, the size of a fitted grid.
georef::MapState benchMap() {
    // Longitudes run from 37.0 to 37.5 across and latitudes from 55.0 to 55.3 up, each nudged by
    // at most 0.001 so the grid is not exactly linear. Cells are 12800 / 16 = 800 by 9600 / 16 =
    // 600 pixels.
    georef::MapState map;
    map.LevelCount = 1;
    map.MapWidth = {12800};
    map.MapHeight = {9600};
    map.NodesX = 17;
    map.NodesY = 17;
    map.GridLon = georef::NodeArray(17, 17);
    map.GridLat = georef::NodeArray(17, 17);
    for (std::int32_t i = 0; i < 17; ++i) {
        for (std::int32_t j = 0; j < 17; ++j) {
            map.GridLon(i, j) = 37.0 + 0.5 * i / 16.0 + 0.001 * std::sin(j);
            map.GridLat(i, j) = 55.0 + 0.3 * j / 16.0 + 0.001 * std::cos(i);
        }
    }
    map.GridCellW = 12800 / 16;
    map.GridCellH = 9600 / 16;
    return map;
}

struct Fixture {
    testing_support::OdbcTrackingSource source{"bench_tracking"};
    std::filesystem::path folder;
    std::unique_ptr<georef::Tables> tables;

    // mkdtemp replaces the XXXXXX in place, so the folder name is read back from pattern.
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mpbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        const std::string make =
            "bash '" + (std::filesystem::path(MP_SOURCE_DIR) / "scripts/make-georef-tables").string() +
            "' '" + folder.string() + "' >/dev/null";
        if (std::system(make.c_str()) != 0) {
            throw std::runtime_error("make-georef-tables failed");
        }
        auto& db = source.db();
        db.begin();
        // One vehicle driving a loop over the map, one point a second.
        for (int n = 0; n < kRows; ++n) {
            // a goes once around the circle, x follows sin(a) and y follows sin(2a): a figure of
            // eight inside 37.05–37.45 and 55.03–55.27, within the grid. At n = 25000, a = π/2,
            // giving x = 37.45 and y = 55.15.
            const double a = 2 * M_PI * n / kRows;
            db.addNavigator("", {.vehicleId = 1001,
                                 .gmTime = 1000000 + n,
                                 .course = n % 360,
                                 .x = 37.25 + 0.2 * std::sin(a),
                                 .y = 55.15 + 0.12 * std::sin(2 * a)});
        }
        db.commit();
        tables = std::make_unique<georef::Tables>(folder);
        tables->open();
    }
    // The tables are released before their folder is removed, and the error_code keeps remove_all
    // from throwing in the destructor.
    ~Fixture() {
        tables.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& fixture() {
    // As a function-local static, the fixture and its 100,000 inserts are built once, at first
    // use, and live until exit.
    static Fixture f;
    return f;
}

// Seconds 999999 and 1100000 lie just outside the first and last GMTime, 1000000 and 1099999, so
// every row falls in the range however its ends are compared.
const georef::RouteQueryInput kInput{
    .deviceNumber = "1001", .formatIndex = 1, .startSecond = 999999, .endSecond = 1000000 + kRows};

void BM_ImportRoute(benchmark::State& state) {
    Fixture& f = fixture();
    const georef::MapState map = benchMap();
    georef::RouteImport import;
    for (auto _ : state) {
        // Emptying the table is untimed, and a run that appends anything other than kRows rows is
        // reported as an error.
        state.PauseTiming();
        f.tables->Table2.emptyTable();
        state.ResumeTiming();
        const auto result = import.run(f.source.name(), kInput, f.tables->Table2, map);
        if (result.appended != kRows) {
            state.SkipWithError("not every row was imported");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportRoute)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefreshRoute(benchmark::State& state) {
    Fixture& f = fixture();
    georef::RouteImport import;
    if (f.tables->Table2.recordCount() != kRows) {
        f.tables->Table2.emptyTable();
        import.run(f.source.name(), kInput, f.tables->Table2, benchMap());
    }
    // Only the bottom row of nodes moves east by 0.0001 degrees, so the refresh works against a
    // grid that differs from the one used at import.
    georef::MapState shifted = benchMap();
    for (std::int32_t i = 0; i < shifted.NodesX; ++i) {
        shifted.GridLon(i, 0) += 0.0001;
    }
    for (auto _ : state) {
        const auto result = georef::refreshRoutePixels(f.tables->Table2, shifted);
        if (result.updated != kRows) {
            state.SkipWithError("not every row was refreshed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RefreshRoute)->Unit(benchmark::kMillisecond)->Iterations(3);

// The walk every paint of the map view makes over the route table.
void BM_WalkRoute(benchmark::State& state) {
    Fixture& f = fixture();
    georef::RouteImport import;
    if (f.tables->Table2.recordCount() != kRows) {
        f.tables->Table2.emptyTable();
        import.run(f.source.name(), kInput, f.tables->Table2, benchMap());
    }
    // A grid's data source listens to every move, as in the window.
    const int listener = f.tables->Table2.addListener([](platform::dataset::TableChange) {});
    for (auto _ : state) {
        // Summing three integers per row and passing the sum to DoNotOptimize keeps the reads from
        // being dropped.
        std::int64_t sum = 0;
        auto& table = f.tables->Table2;
        for (table.first(); !table.eof(); table.next()) {
            sum += table.asInteger("PixelX") + table.asInteger("PixelY") + table.asInteger("Course");
        }
        benchmark::DoNotOptimize(sum);
    }
    f.tables->Table2.removeListener(listener);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkRoute)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
