// Timing of a whole conversion (centre, draw, palette mapping, bitmap, packing) per tile against
// the bare drawing of the same views, with the palette mapping, the bitmap writing and the
// packing on their own. Fixed input: a street grid in degrees, three scales, a few hundred tiles.
// The palette mapping, bitmap writing and deflating of the run happen on background threads:
// the run's wall time per tile is the figure, the processor time of all threads shows their cost.

#include "common/SheetName.h"
#include "platform/archive/ZipArchive.h"
#include "platform/images/Bmp.h"
#include "platform/images/HalftonePalette.h"
#include "platform/mapcontrol/MapCore.h"
#include "testing/GeoSetBuilder.h"
#include "testing/NumberText.h"
#include "tilegen/core/TileBitmap.h"
#include "tilegen/core/TileGrid.h"
#include "tilegen/core/Tmapinfoconvu.h"

#include <QGuiApplication>
#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kWest = 37.55, kSouth = 55.72, kEast = 37.65, kNorth = 55.78;
constexpr double kBlock = 0.001; // degrees between streets

// Processor time of this thread: on a shared machine wall time also counts other programs' turns.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string point(double x, double y) {
    return testing_support::fixedText(x, 6) + " " + testing_support::fixedText(y, 6);
}

std::string line(double x0, double y0, double x1, double y1) {
    return "LINESTRING (" + point(x0, y0) + ", " + point(x1, y1) + ")";
}

// An L-shaped outline inside (x0, y0)-(x1, y1).
std::string building(double x0, double y0, double x1, double y1) {
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    return "POLYGON ((" + point(x0, y0) + ", " + point(x0, y1) + ", " + point(mx, y1) + ", " + point(mx, my) +
           ", " + point(x1, my) + ", " + point(x1, y0) + ", " + point(x0, y0) + "))";
}

// Labelled streets every 0.001 degrees and four numbered, labelled buildings in every block.
fs::path writeStreetMap(const fs::path& folder) {
    using namespace testing_support;
    FixtureTable streets;
    streets.file = "streets.tab";
    streets.description = "Улицы";
    streets.fields = {{"name", FieldKind::Char, 32, 0}};
    streets.keys = {{"AUTOLABEL", "TRUE"}, {"LABEL\\FIELD", "name"}};
    FixtureTable buildings;
    buildings.file = "buildings.tab";
    buildings.description = "Дома";
    buildings.fields = {{"number", FieldKind::Integer, 0, 0}};
    buildings.keys = {{"AUTOLABEL", "TRUE"}, {"LABEL\\FIELD", "number"}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> inset(0.00003, 0.00008);
    int street = 1;
    for (double x = kWest; x <= kEast + 1e-9; x += kBlock) {
        streets.features.push_back({line(x, kSouth, x, kNorth),
                                    "PEN(c:#a0a0a0,w:3px)",
                                    {std::string("Улица ") + std::to_string(street++)}});
    }
    for (double y = kSouth; y <= kNorth + 1e-9; y += kBlock) {
        streets.features.push_back({line(kWest, y, kEast, y),
                                    "PEN(c:#a0a0a0,w:3px)",
                                    {std::string("Проспект ") + std::to_string(street++)}});
    }
    std::int64_t number = 1;
    const double half = kBlock / 2;
    for (double x = kWest; x < kEast - 1e-9; x += kBlock) {
        for (double y = kSouth; y < kNorth - 1e-9; y += kBlock) {
            for (int k = 0; k < 4; ++k) {
                const double bx = x + (k % 2) * half, by = y + (k / 2) * half;
                buildings.features.push_back({building(bx + inset(random), by + inset(random),
                                                       bx + half - inset(random), by + half - inset(random)),
                                              k % 2 ? "PEN(c:#604020,w:1px);BRUSH(fc:#d8c8a8)"
                                                    : "PEN(c:#604020,w:1px);BRUSH(fc:#c8d8e8)",
                                              {number++}});
            }
        }
    }
    FixtureGeoSet geoset;
    geoset.name = "Улицы";
    geoset.tables = {streets, buildings};
    fs::create_directories(folder);
    return writeGeoSet(folder, "streets.gst", geoset);
}

// Draws the views of the run on the worker, as the headless run does, and times the drawing.
struct TimedRequester : tilegen::DirectTileRequester {
    using DirectTileRequester::DirectTileRequester;
    QImage requestView(const fs::path& fullPath) override {
        const auto t0 = Clock::now();
        QImage view = DirectTileRequester::requestView(fullPath);
        drawing += Clock::now() - t0;
        return view;
    }
    Clock::duration drawing{};
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // fonts for the map's drawing
    const fs::path root = fs::temp_directory_path() / ("tilegen-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);

    platform::mapcontrol::MapCore map;
    map.GeoSet(writeStreetMap(root / "map").string());
    tilegen::TMapInfoConv conv(&map);
    conv.ExeDir = root / "bin";
    fs::create_directories(conv.ExeDir);
    conv.Params.Name = "Улицы";
    conv.Params.Prefix = "bench";
    conv.Params.ScalesCount = 3;
    conv.Params.Factor = 1.5;
    // The first scale 6000 pixels across: 8 x 5, then 12 x 8 and 18 x 11 tiles.
    {
        float ax = 0, ay = 0, bx = 0, by = 0;
        double x0 = kWest, x1 = kEast, y = kSouth;
        map.ConvertCoord(&ax, &ay, &x0, &y, platform::mapcontrol::kMapToScreen);
        map.ConvertCoord(&bx, &by, &x1, &y, platform::mapcontrol::kMapToScreen);
        conv.Params.ZoomMax = map.Zoom() * (static_cast<double>(bx) - ax) / 6000.0;
    }
    conv.CountFiles();

    // Rounds of the whole run, each followed by the bare drawing of the same views: on a shared
    // machine the load changes from second to second, so each run is set against the drawing
    // measured right after it. Usage: tilegen_bench [rounds], 3 by default.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    struct Round {
        double run = 0, draw = 0; // ms per tile
    };
    std::vector<Round> done;
    TimedRequester requester(map);
    double runCpu = 0, runProcess = 0, drawCpu = 0;
    int tiles = 0;
    Clock::duration draw{}, mapping{}, writing{};
    const fs::path tileFolder = root / "tiles";
    fs::create_directories(tileFolder);
    QImage view(tilegen::TileSize, tilegen::TileSize, QImage::Format_RGB32);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(tilegen::TileSize) * tilegen::TileSize);
    std::vector<fs::path> written;
    for (int round = 0; round < rounds; ++round) {
        requester.drawing = {};
        const double runCpuStart = cpuSeconds();
        const double runProcessStart = processSeconds();
        const auto runStart = Clock::now();
        conv.Convert(requester);
        const double runSeconds = seconds(Clock::now() - runStart);
        runCpu = cpuSeconds() - runCpuStart;
        runProcess = processSeconds() - runProcessStart;
        tiles = conv.TilesDone;

        // The same views drawn bare, then mapped to the palette and written, each timed on its own.
        draw = mapping = writing = {};
        drawCpu = 0;
        written.clear();
        for (std::int32_t i = 0; i < conv.Params.ScalesCount; ++i) {
            conv.ScaleZoom = conv.Zoom(i);
            conv.MeasureScale();
            conv.AlignToBounds();
            for (std::int32_t x = 0; x < conv.TilesX(); ++x) {
                for (std::int32_t y = 0; y < conv.TilesY(); ++y) {
                    conv.CenterOnTile(x, y);
                    const double c0 = cpuSeconds();
                    auto t0 = Clock::now();
                    view.fill(Qt::white);
                    map.PaintTo(view);
                    auto t1 = Clock::now();
                    drawCpu += cpuSeconds() - c0;
                    platform::images::mapToHalftone(reinterpret_cast<const std::uint32_t*>(view.constBits()),
                                                    indices.size(), indices.data());
                    auto t2 = Clock::now();
                    written.push_back(
                        tileFolder /
                        common::SheetFileName(std::string("b") + tilegen::ScaleLetter(i), x, y, ".bmp"));
                    platform::images::writeBmp8(written.back(), tilegen::TileSize, tilegen::TileSize,
                                                indices.data(), platform::images::halftonePalette());
                    auto t3 = Clock::now();
                    draw += t1 - t0;
                    mapping += t2 - t1;
                    writing += t3 - t2;
                }
            }
        }
        done.push_back({runSeconds / tiles * 1000, seconds(draw) / tiles * 1000});
        std::printf("round %d: run %.2f ms/tile (%.1f tiles/s), drawing %.2f ms/tile, ratio %.2f\n",
                    round + 1, done.back().run, 1000 / done.back().run, done.back().draw,
                    done.back().run / done.back().draw);
    }

    // Packing: in batches of 101 with a reopen each time, as the run does, against one pass.
    const fs::path batchFolder = root / "batch";
    const auto packStart = Clock::now();
    {
        fs::create_directories(batchFolder);
        std::size_t inBatch = 0;
        for (std::size_t k = 0; k < written.size(); ++k) {
            fs::rename(written[k], batchFolder / written[k].filename());
            if (++inBatch == 101 || k + 1 == written.size()) {
                auto zip = platform::archive::ZipArchive::open(root / "batched.glo");
                zip.addFolderFiles(batchFolder);
                zip.close();
                for (const auto& f : fs::directory_iterator(batchFolder)) {
                    fs::rename(f.path(), tileFolder / f.path().filename());
                }
                inBatch = 0;
            }
        }
    }
    const double batchedSeconds = seconds(Clock::now() - packStart);
    const auto onceStart = Clock::now();
    {
        auto zip = platform::archive::ZipArchive::create(root / "once.glo");
        zip.addFolderFiles(tileFolder);
        zip.close();
    }
    const double onceSeconds = seconds(Clock::now() - onceStart);

    // Packing as the run does it now: every tile deflated ahead, the archive copies the bytes.
    Clock::duration deflatingAhead{};
    const auto aheadStart = Clock::now();
    {
        platform::archive::DeflatedFiles deflated;
        std::size_t inBatch = 0;
        for (std::size_t k = 0; k < written.size(); ++k) {
            fs::rename(tileFolder / written[k].filename(), batchFolder / written[k].filename());
            const auto t0 = Clock::now();
            deflated.insert_or_assign(
                written[k].filename().string(),
                platform::archive::DeflatedFile::deflate(batchFolder / written[k].filename()));
            deflatingAhead += Clock::now() - t0;
            if (++inBatch == 101 || k + 1 == written.size()) {
                auto zip = platform::archive::ZipArchive::open(root / "ahead.glo");
                zip.addFolderFiles(batchFolder, std::exchange(deflated, {}));
                zip.close();
                for (const auto& f : fs::directory_iterator(batchFolder)) {
                    fs::rename(f.path(), tileFolder / f.path().filename());
                }
                inBatch = 0;
            }
        }
    }
    const double aheadPacking = seconds(Clock::now() - aheadStart - deflatingAhead);

    // One bare deflate pass at level 1 over every tile in memory: the floor of any packing.
    Clock::duration deflating{};
    std::size_t rawBytes = 0, packedBytes = 0;
    for (const auto& tile : written) {
        std::ifstream in(tile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Bytef> out(compressBound(static_cast<uLong>(bytes.size())));
        uLongf outSize = static_cast<uLongf>(out.size());
        const auto t0 = Clock::now();
        compress2(out.data(), &outSize, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 1);
        deflating += Clock::now() - t0;
        rawBytes += bytes.size();
        packedBytes += outSize;
    }

    Round best = done.front();
    std::vector<double> ratios;
    for (const Round& r : done) {
        best.run = std::min(best.run, r.run);
        best.draw = std::min(best.draw, r.draw);
        ratios.push_back(r.run / r.draw);
    }
    std::sort(ratios.begin(), ratios.end());
    const double perTileRun = done.back().run;
    std::printf("tiles                         %d (FilesCount %d)\n", tiles, conv.Params.FilesCount);
    std::printf("whole run, best of %d          %.2f ms/tile, %.1f tiles/s\n", rounds, best.run,
                1000 / best.run);
    std::printf("bare drawing, best of %d       %.2f ms/tile\n", rounds, best.draw);
    std::printf("run / drawing                 best %.2f, rounds %.2f to %.2f, median %.2f\n",
                best.run / best.draw, ratios.front(), ratios.back(), ratios[ratios.size() / 2]);
    std::printf("last round:\n");
    std::printf("drawing within the run        %.2f ms/tile, the rest of the worker %.2f ms/tile\n",
                seconds(requester.drawing) / tiles * 1000,
                perTileRun - seconds(requester.drawing) / tiles * 1000);
    std::printf("processor time: run, drawing  %.2f, %.2f ms/tile, ratio %.2f (worker thread)\n",
                runCpu / tiles * 1000, drawCpu / tiles * 1000, runCpu / drawCpu);
    std::printf("processor time, all threads   %.2f ms/tile\n", runProcess / tiles * 1000);
    std::printf("palette mapping               %.3f ms/tile\n", seconds(mapping) / tiles * 1000);
    std::printf("bitmap writing                %.3f ms/tile\n", seconds(writing) / tiles * 1000);
    std::printf("packing, batches of 101       %.3f ms/tile\n", batchedSeconds / tiles * 1000);
    std::printf("packing, one pass             %.3f ms/tile\n", onceSeconds / tiles * 1000);
    std::printf("packing, deflated ahead       %.3f ms/tile (deflating ahead %.3f ms/tile)\n",
                aheadPacking / tiles * 1000, seconds(deflatingAhead) / tiles * 1000);
    std::printf("bare deflate, level 1         %.3f ms/tile (%.0f KiB to %.0f KiB)\n",
                seconds(deflating) / tiles * 1000, static_cast<double>(rawBytes) / tiles / 1024,
                static_cast<double>(packedBytes) / tiles / 1024);

    std::error_code ec;
    fs::remove_all(root, ec);
    return EXIT_SUCCESS;
}
