/*
 * Runs the fitting benchmarks against a real main window shown offscreen. main writes the
 * synthetic map as an InfFile and grid file, hands its path to every open dialog through
 * AnsweringSink, and makes the work tables. It then builds the window inside the work folder,
 * clicks Button1 and switches to the fourth tab before the benchmarks run. The window reaches the
 * benchmark functions through g_window, which is set only while the window exists. Both benchmarks
 * first load the same seed-7 tie points into Table1, so at each count the same points are fitted
 * with and without drawing.
 */
#include "bench/WindowBench.h"
#include "georef/core/FitRun.h"
#include "georef/core/Tables.h"
#include "georef/tests/SyntheticMap.h"
#include "georef/tests/ui/WorkFolder.h"
#include "georef/ui/FitImage.h"
#include "georef/ui/Mainf.h"

#include "common/PyramidFiles.h"
#include "platform/dataset/Table.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <memory>

// The default fitting run (4 refinements, 17 x 17 nodes at the end) through the window's "Старт",
// drawing on the fit view, against the same run on the same map, tie points and texts without any
// drawing.
namespace {

using namespace georef;

ui::TMainW* g_window = nullptr;

// The synthetic map as an InfFile and grid.dat (no sheets).
std::filesystem::path writeSyntheticMap(const std::filesystem::path& folder) {
    const MapState map = synthetic::loadedMap();
    common::InfFile inf;
    inf.Name = "Synthetic";
    inf.ZoomCode = "1";
    inf.SheetPrefix = "s";
    inf.NodesX = map.NodesX;
    inf.NodesY = map.NodesY;
    // One block, taken from level 0: the last sheet indices, the sheet size and the map size, with
    // the sizes narrowed to uint32.
    inf.Blocks = {{map.LastSheetX[0], map.LastSheetY[0], static_cast<std::uint32_t>(map.SheetWidth[0]),
                   static_cast<std::uint32_t>(map.SheetHeight[0]),
                   static_cast<std::uint32_t>(map.MapWidth[0]),
                   static_cast<std::uint32_t>(map.MapHeight[0])}};
    common::WriteInfFile(folder / "synthetic.inf", inf);
    std::vector<common::GridNode> nodes;
    // Nodes are written column by column, with i outer and j inner, each carrying its longitude
    // and latitude.
    for (std::int32_t i = 0; i < map.NodesX; ++i) {
        for (std::int32_t j = 0; j < map.NodesY; ++j) {
            nodes.push_back({i, j, map.GridLon(i, j), map.GridLat(i, j)});
        }
    }
    common::WriteGridFile(folder / "grid.dat", nodes);
    return folder / "synthetic.inf";
}

// Empties Table1, then appends `count` tie points inside one transaction that is committed at the
// end.
void setTiePoints(std::size_t count) {
    auto& ties = g_window->Table1();
    ties.emptyTable();
    platform::dataset::TransactionGuard transaction(ties);
    for (const TiePoint& p : synthetic::tiePoints(count, 7)) {
        ties.append();
        ties.setInteger("ID", p.ID);
        ties.setInteger("AbsPixelX", p.AbsPixelX);
        ties.setInteger("AbsPixelY", p.AbsPixelY);
        ties.setFloat("DX", p.DX);
        ties.setFloat("DY", p.DY);
        ties.post();
    }
    transaction.commit();
}

void BM_FitThroughWindow(benchmark::State& state) {
    setTiePoints(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        g_window->Button4Click();
        state.PauseTiming();
        // Clearing the log and flushing events stay outside the timing, so the log text does not
        // grow from one iteration to the next.
        g_window->Memo1->clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_FitWithoutDrawing(benchmark::State& state) {
    setTiePoints(static_cast<std::size_t>(state.range(0)));
    const std::vector<TiePoint> points = readTiePoints(g_window->Table1());
    const FitRunTexts texts = g_window->fitRunTexts();
    for (auto _ : state) {
        state.PauseTiming();
        // Each run fits a fresh copy of the window's map, made untimed, so every iteration starts
        // from the same grid.
        MapState map = g_window->map();
        state.ResumeTiming();
        const FitRunResult result = runGridFit(map, points, texts, nullptr);
        benchmark::DoNotOptimize(result.fitError);
    }
}

BENCHMARK(BM_FitWithoutDrawing)->Arg(10)->Arg(100)->Arg(500)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitThroughWindow)->Arg(10)->Arg(100)->Arg(500)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const auto dir = benchFolder("georef_fit_window_bench");
    useOffscreenScreen(dir, 1920, 1200);
    QApplication app(argc, argv);
    platform::vcl::setDecimalSeparator('.');
    AnsweringSink sink;
    sink.openPath = QString::fromStdString(writeSyntheticMap(dir / "map").string());
    platform::vcl::setDialogSink(&sink);
    georef_fixture::createWorkTables(dir);
    {
        georef_fixture::CurrentFolder folder(dir);
        auto window = std::make_unique<ui::TMainW>();
        g_window = window.get();
        window->show();
        window->Button1Click();
        // Events are flushed after switching to the fourth tab, so the sizes printed below are the
        // ones after layout.
        window->PageControl1->setCurrentIndex(3);
        QApplication::processEvents();
        std::fprintf(stderr, "window %dx%d, fit image %dx%d\n", window->width(), window->height(),
                     window->Image1->width(), window->Image1->height());
        runBenchmarks(argc, argv);
        // Cleared before the window is destroyed at the end of the block.
        g_window = nullptr;
    }
    platform::vcl::setDialogSink(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
