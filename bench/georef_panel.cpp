/*
 * Times painting and scrolling of the main window's map panel, and the loading of one 8192 by 8192
 * sheet into a panel of its own. main writes a two-level pyramid and points every open dialog at
 * it. It then fixes the panel at 1000 by 700, fills the route and tie tables, and opens the map
 * with Button1 and Button5 before the benchmarks run. The panel benchmarks reach the window
 * through g_window, while the largest-sheet benchmark writes its own pyramid under
 * g_largestSheetFolder.
 */
#include "bench/WindowBench.h"
#include "georef/tests/ui/PanelFixture.h"
#include "georef/tests/ui/PyramidFixture.h"
#include "georef/tests/ui/WorkFolder.h"
#include "georef/ui/Mainf.h"

#include "platform/dataset/Table.h"
#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <sys/resource.h>

namespace {

constexpr int kPanelWidth = 1000;
constexpr int kPanelHeight = 700;
constexpr int kRoutePoints = 10000;
constexpr int kTiePoints = 200;

georef::ui::TMainW* g_window = nullptr;

georef::ui::TmPanel& panel() {
    return *g_window->MapPanel;
}

// Route and tie points spread over the detailed level, most of them inside the panel.
void fillTables(georef::ui::TMainW& window) {
    // Seed 7 makes the tables the same on every run. Pixels are drawn over 0–3999 by 0–2999, and
    // every route row gets the same constant geographic position.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, 3999);
    std::uniform_int_distribution<int> y(0, 2999);
    std::uniform_int_distribution<int> course(0, 359);
    auto& route = window.Table2();
    {
        // The route transaction commits when its block ends, before the tie points get a
        // transaction of their own.
        platform::dataset::TransactionGuard transaction(route);
        for (int i = 0; i < kRoutePoints; ++i) {
            route.append();
            route.setInteger("VehicleID", 1);
            route.setInteger("GMTime", i);
            route.setFloat("PositionX", 37.0);
            route.setFloat("PositionY", 55.0);
            route.setInteger("PixelX", x(random));
            route.setInteger("PixelY", y(random));
            route.setInteger("Course", course(random));
            route.post();
        }
        transaction.commit();
    }
    auto& ties = window.Table1();
    platform::dataset::TransactionGuard transaction(ties);
    for (int i = 1; i <= kTiePoints; ++i) {
        ties.append();
        ties.setInteger("ID", i);
        ties.setInteger("AbsPixelX", x(random));
        ties.setInteger("AbsPixelY", y(random));
        // DX and DY come from fresh draws rather than from the point's own pixel: a draw of x =
        // 2000 gives 37.02, and y = 1500 gives 55.012.
        ties.setFloat("DX", 37.0 + 0.04 * x(random) / 4000.0);
        ties.setFloat("DY", 55.0 + 0.024 * y(random) / 3000.0);
        ties.post();
    }
    transaction.commit();
}

void BM_FullPaint(benchmark::State& state) {
    panel().PaintMode = 1;
    for (auto _ : state) {
        panel().Paint();
    }
    // files_read is read from the cache as it stands, without subtracting earlier reads as the
    // scroll benchmark does.
    state.counters["files_read"] = static_cast<double>(panel().cache().filesRead());
}
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SheetsOnlyPaint(benchmark::State& state) {
    for (auto _ : state) {
        // Mode 2 is set on every pass, and mode 1 is put back after the loop for the benchmarks
        // that follow.
        panel().PaintMode = 2;
        panel().Paint();
    }
    panel().PaintMode = 1;
}
BENCHMARK(BM_SheetsOnlyPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One line step of the horizontal bar back and forth within the cached sheet range: sheets only,
// no file read.
void BM_ScrollStepWithinCache(benchmark::State& state) {
    const int start = panel().ViewOffsetX;
    const auto before = panel().cache().filesRead();
    int step = 0;
    for (auto _ : state) {
        // Passes alternate between start and start + 1, one line apart. The kEndScroll call after
        // the loop passes the starting offset back, and files_read counts only the reads made
        // since `before`.
        panel().ScrollBarHScroll(0, start + (step++ % 2));
    }
    panel().ScrollBarHScroll(georef::ui::TmPanel::kEndScroll, start);
    state.counters["files_read"] = static_cast<double>(panel().cache().filesRead() - before);
}
BENCHMARK(BM_ScrollStepWithinCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Largest sheet of a pyramid (8192 x 8192) shown in a panel of its own: decoding the sheet into the
// cache and one paint. Counters: the bytes the cache holds for it and the process's peak resident
// memory after the runs.
std::filesystem::path g_largestSheetFolder;

void BM_LargestSheetLoadAndPaint(benchmark::State& state) {
    georef_fixture::PyramidLayout layout;
    // One level made of a single 8192 by 8192 sheet, viewed from offset 4000,4000 in a 1000 by 700
    // panel whose host is a FakeHost rather than the main window.
    layout.levels = {{8192, 8192, 8192, 8192}};
    georef_fixture::writePyramid(g_largestSheetFolder, layout);
    georef::MapState map = georef_fixture::mapStateOf(g_largestSheetFolder, layout);
    georef_fixture::FakeHost host;
    georef::ui::TmPanel view(nullptr, host);
    view.resize(kPanelWidth, kPanelHeight);
    view.setMap(&map);
    view.PaintMode = 1;
    view.ViewOffsetX = 4000;
    view.ViewOffsetY = 4000;
    for (auto _ : state) {
        view.LoadVisibleSheets(true);
        view.Paint();
    }
    const QImage* sheet = view.cache().image(0, 0);
    // The bytes of the cache's image for sheet 0,0, or 0 when it holds none. ru_maxrss is in
    // kilobytes on Linux, so dividing by 1024 gives MiB.
    state.counters["sheet_MiB"] =
        sheet != nullptr ? static_cast<double>(sheet->sizeInBytes()) / (1 << 20) : 0.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LargestSheetLoadAndPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    const auto dir = benchFolder("georef_panel_bench");
    // The view is composed in an image of the primary screen's size.
    useOffscreenScreen(dir, 1920, 1200);
    QApplication app(argc, argv);

    georef_fixture::PyramidLayout layout;
    layout.overlapX = 32;
    layout.overlapY = 32;
    // Two levels, 2000 by 1500 and 4000 by 3000, cut into 512 by 512 sheets that overlap by 32
    // pixels, with a 5 by 4 node grid, dlon 0.01 and dlat 0.008.
    layout.levels = {{2000, 1500, 512, 512}, {4000, 3000, 512, 512}};
    layout.nodesX = 5;
    layout.nodesY = 4;
    layout.dlon = 0.01;
    layout.dlat = 0.008;
    AnsweringSink sink;
    sink.openPath = QString::fromStdString(georef_fixture::writePyramid(dir / "map", layout).string());
    platform::vcl::setDialogSink(&sink);
    georef_fixture::createWorkTables(dir);
    g_largestSheetFolder = dir / "largest";
    std::filesystem::create_directories(g_largestSheetFolder);
    int status = 0;
    {
        georef_fixture::CurrentFolder folder(dir);
        auto window = std::make_unique<georef::ui::TMainW>();
        g_window = window.get();
        // The panel's size is fixed before show, so the paints and the sizes printed below use
        // 1000 by 700. The tables are filled only after the first event flush.
        window->MapPanel->setFixedSize(kPanelWidth, kPanelHeight);
        window->show();
        QApplication::processEvents();
        fillTables(*window);
        window->Button1Click();
        window->Button5Click(); // the detailed level, centred
        std::fprintf(stderr, "panel %dx%d, offscreen %dx%d, level %d, offset %d,%d, cache %d..%d x %d..%d\n",
                     panel().width(), panel().height(), panel().offscreen().width(),
                     panel().offscreen().height(), panel().Level, panel().ViewOffsetX, panel().ViewOffsetY,
                     panel().cache().range().firstCol, panel().cache().range().lastCol,
                     panel().cache().range().firstRow, panel().cache().range().lastRow);
        runBenchmarks(argc, argv);
        g_window = nullptr;
    }
    platform::vcl::setDialogSink(nullptr);
    std::filesystem::remove_all(dir);
    return status;
}
