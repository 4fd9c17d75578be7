// Drawing one 768 x 768 street-level view must cost in proportion to what lies in the view, not to
// the size of the map: the same 200 000 features are drawn alone and beside 800 000 more outside
// the view, all stored in random order. Loading a GeoSet of 1 000 000 features is timed too.
#include "platform/mapcontrol/MapCore.h"
#include "testing/GeoSetBuilder.h"
#include "testing/TempDir.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>

using namespace testing_support;

namespace {

// 200 000 features over 20 km square; a view 2 025 m wide holds about 1/97 of them: some 2 000
// street lines and 50 building polygons.
constexpr double kSpan = 20000;
// A view this wide reaches 1 012.5 m either side of its centre, the half width countInView tests
// against.
constexpr double kViewWidth = 2025;
constexpr std::size_t kInner = 200000;
constexpr std::size_t kOuter = 800000;

// Built once by maps(): dir owns the folder holding every GeoSet written below, and the in-view
// counts come from the small map alone.
struct Maps {
    TempDir dir;
    std::size_t linesInView = 0;
    std::size_t polygonsInView = 0;
    std::filesystem::path small;
    std::filesystem::path large;
    std::filesystem::path labelled;
};

// Features whose bounding box meets the view (x, y: its centre), counted from their WKT.
void countInView(const FixtureTable& table, double x, double y, std::size_t& lines, std::size_t& polygons) {
    for (const auto& feature : table.features) {
        const char* text = feature.wkt.c_str();
        const char* const last = text + feature.wkt.size();
        // Skips the geometry keyword so that only the numbers after the first parenthesis are
        // read.
        while (text != last && *text != '(') {
            ++text;
        }
        double xMin = 1e300, yMin = 1e300, xMax = -1e300, yMax = -1e300;
        bool isX = true;
        while (text != last) {
            // Numbers are taken as x and y in turn: LINESTRING (400010 6170020, 400030 6170040)
            // gives x from 400010 to 400030 and y from 6170020 to 6170040.
            while (text != last && !(std::isdigit(static_cast<unsigned char>(*text)) || *text == '-')) {
                ++text;
            }
            if (text == last) {
                break;
            }
            double v = 0;
            const auto [end, ec] = std::from_chars(text, last, v);
            // A sign or digit that does not start a number is stepped over one character at a
            // time, so the scan moves forward on every pass.
            text = ec == std::errc() ? end : text + 1;
            if (ec != std::errc()) {
                continue;
            }
            (isX ? xMin : yMin) = std::min(isX ? xMin : yMin, v);
            (isX ? xMax : yMax) = std::max(isX ? xMax : yMax, v);
            isX = !isX;
        }
        const double half = kViewWidth / 2;
        if (xMax >= x - half && xMin <= x + half && yMax >= y - half && yMin <= y + half) {
            // Only a WKT that starts with POLYGON counts as a polygon; every other feature counts
            // as a line.
            ++(feature.wkt.rfind("POLYGON", 0) == 0 ? polygons : lines);
        }
    }
}

FixtureGeoSet streetMap(const std::string& file, bool withOuter) {
    FixtureTable table = fixtureTable(
        file, "Улицы", {{"name", FieldKind::Char, 20}, {"id", FieldKind::Integer}}, "EPSG:32637");
    const double x0 = 400000, y0 = 6170000;
    addRandomStreets(table, kInner, {x0, y0, x0 + kSpan, y0 + kSpan}, 1);
    if (withOuter) {
        // The outer features lie in a band from 21 km to 100 km east of x0 over the same rows, and
        // the shuffle interleaves them with the inner ones.
        addRandomStreets(table, kOuter, {x0 + kSpan + 1000, y0, x0 + 5 * kSpan, y0 + kSpan}, 2);
        std::shuffle(table.features.begin(), table.features.end(), std::mt19937(3));
    }
    FixtureGeoSet geoset;
    geoset.name = "Bench";
    geoset.mapUnit = 7;
    // The GeoSet opens on the middle of the inner area with zoom kViewWidth, the same centre and
    // width countInView is given.
    geoset.zoom = kViewWidth;
    geoset.center = std::make_pair(x0 + kSpan / 2, y0 + kSpan / 2);
    geoset.tables = {table};
    return geoset;
}

Maps& maps() {
    // The first call comes from a benchmark function before its timed loop, so writing the files
    // is not timed; later calls reuse the same folder and counts.
    static std::unique_ptr<Maps> instance = [] {
        auto m = std::make_unique<Maps>();
        const FixtureGeoSet small = streetMap("small.tab", false);
        countInView(small.tables[0], small.center->first, small.center->second, m->linesInView,
                    m->polygonsInView);
        m->small = writeGeoSet(m->dir.path(), "small.gst", small);
        FixtureGeoSet large = streetMap("large.tab", true);
        m->large = writeGeoSet(m->dir.path(), "large.gst", large);
        // The same large table, auto-labelled: only the GeoSet text differs.
        large.tables[0].keys = {{"AUTOLABEL", "TRUE"}, {"LABEL\\FIELD", "name"}};
        m->labelled = m->dir / "labelled.gst";
        // Only the GeoSet text is written here, and it keeps the large table's file name.
        std::ofstream(m->labelled, std::ios::binary) << geoSetText(large);
        return m;
    }();
    return *instance;
}

void drawView(benchmark::State& state, const std::filesystem::path& geoset) {
    platform::mapcontrol::MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(geoset.string());
    QImage image(768, 768, QImage::Format_RGB32);
    // Each iteration draws the loaded view once; loading the GeoSet stays outside the timed loop.
    for (auto _ : state) {
        map.PaintTo(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Every drawing benchmark reports the counts taken from the small map.
    state.counters["lines"] = static_cast<double>(maps().linesInView);
    state.counters["polygons"] = static_cast<double>(maps().polygonsInView);
}

void BM_DrawView_200k(benchmark::State& state) {
    drawView(state, maps().small);
}
void BM_DrawView_200kPlus800kOutside(benchmark::State& state) {
    drawView(state, maps().large);
}
void BM_DrawView_1MLabelled(benchmark::State& state) {
    drawView(state, maps().labelled);
}

void BM_LoadGeoSet_1M(benchmark::State& state) {
    const auto path = maps().large;
    // A fresh MapCore each iteration, so every pass times a whole load; the iterations are fixed
    // at two below since each reads the million-feature table.
    for (auto _ : state) {
        platform::mapcontrol::MapCore map;
        map.GeoSet(path.string());
        benchmark::DoNotOptimize(map.Zoom());
    }
}

BENCHMARK(BM_DrawView_200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawView_200kPlus800kOutside)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawView_1MLabelled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeoSet_1M)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    // Without a display setting the offscreen platform is used, and the QGuiApplication exists
    // before any benchmark draws.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
