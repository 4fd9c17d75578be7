// Timing of a whole conversion (centre, draw, palette mapping, bitmap, deflate, packing) per tile
// against the bare drawing of the same views, with the palette mapping, the bitmap writing and the
// two deflaters on their own. Fixed inputs: a dense street grid in degrees, three scales, a few
// hundred tiles; then the light demo town at about 1,000 and 5,000 tiles in one scale.
// The palette mapping, bitmap writing and deflating of the run happen on background threads:
// the run's wall time per tile is the figure, the processor time of all threads shows their cost.
// Usage: tilegen_bench [rounds] [town tile counts...], by default 3 rounds, towns of 1000 and 5000;
// 0 rounds leave the dense map out.

#include "bench/TownScale.h"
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
#include <cmath>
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

struct Round {
    double run = 0, draw = 0; // ms per tile
};

// A whole run of the converter, then the bare drawing of the same views, timed on their own. When
// `tileFolder` is given, the bare views are also mapped to the palette and written there as
// bitmaps (timed too), and their paths added to `written`.
struct RunFigures {
    Round round;
    int tiles = 0;
    double runCpu = 0, runProcess = 0, drawCpu = 0;
    Clock::duration drawingInRun{}, mapping{}, writing{};
};

void bareDrawing(platform::mapcontrol::MapCore& map, tilegen::TMapInfoConv& conv, const fs::path* tileFolder,
                 std::vector<fs::path>* written, RunFigures& f);

RunFigures runAgainstDrawing(platform::mapcontrol::MapCore& map, tilegen::TMapInfoConv& conv,
                             const fs::path* tileFolder, std::vector<fs::path>* written) {
    RunFigures f;
    TimedRequester requester(map);
    const double runCpuStart = cpuSeconds();
    const double runProcessStart = processSeconds();
    const auto runStart = Clock::now();
    conv.Convert(requester);
    const double runSeconds = seconds(Clock::now() - runStart);
    f.runCpu = cpuSeconds() - runCpuStart;
    f.runProcess = processSeconds() - runProcessStart;
    f.tiles = conv.TilesDone;
    f.drawingInRun = requester.drawing;
    bareDrawing(map, conv, tileFolder, written, f);
    f.round.run = runSeconds / f.tiles * 1000;
    return f;
}

// The bare drawing of the run's views into one view, into f.round.draw and f.drawCpu; with
// `tileFolder`, each view is also mapped to the palette and written there (timed apart).
void bareDrawing(platform::mapcontrol::MapCore& map, tilegen::TMapInfoConv& conv, const fs::path* tileFolder,
                 std::vector<fs::path>* written, RunFigures& f) {
    Clock::duration draw{};
    QImage view(tilegen::TileSize, tilegen::TileSize, QImage::Format_RGB32);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(tilegen::TileSize) * tilegen::TileSize);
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
                f.drawCpu += cpuSeconds() - c0;
                draw += t1 - t0;
                if (tileFolder == nullptr) {
                    continue;
                }
                platform::images::mapToHalftone(reinterpret_cast<const std::uint32_t*>(view.constBits()),
                                                indices.size(), indices.data());
                auto t2 = Clock::now();
                written->push_back(
                    *tileFolder /
                    common::SheetFileName(std::string("b") + tilegen::ScaleLetter(i), x, y, ".bmp"));
                platform::images::writeBmp8(written->back(), tilegen::TileSize, tilegen::TileSize,
                                            indices.data(), platform::images::halftonePalette());
                auto t3 = Clock::now();
                f.mapping += t2 - t1;
                f.writing += t3 - t2;
            }
        }
    }
    f.round.draw = seconds(draw) / f.tiles * 1000;
}

// zlib level 1 and the archive's own deflater (igzip level 1) over the same tiles in memory,
// each with the CRC-32 a member needs.
void compareDeflaters(const char* what, const std::vector<fs::path>& tiles) {
    Clock::duration zlibTime{}, zlibCrc{}, ownTime{};
    std::size_t rawBytes = 0, zlibBytes = 0, ownBytes = 0;
    for (const auto& tile : tiles) {
        std::ifstream in(tile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
        std::vector<Bytef> out(compressBound(static_cast<uLong>(bytes.size())));
        z_stream z{};
        auto t0 = Clock::now();
        deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        auto t1 = Clock::now();
        volatile uLong crc = crc32(0, data, static_cast<uInt>(bytes.size()));
        (void)crc;
        zlibTime += Clock::now() - t0;
        zlibCrc += Clock::now() - t1;
        zlibBytes += z.total_out;
        deflateEnd(&z);
        t0 = Clock::now();
        const auto member = platform::archive::DeflatedFile::deflate(bytes);
        ownTime += Clock::now() - t0;
        ownBytes += member.data().size();
        rawBytes += bytes.size();
    }
    const double n = static_cast<double>(tiles.size());
    std::printf("%s: deflate + CRC, zlib level 1  %.3f ms/tile, of it CRC %.3f (%.0f KiB to %.1f KiB)\n",
                what, seconds(zlibTime) / n * 1000, seconds(zlibCrc) / n * 1000,
                static_cast<double>(rawBytes) / n / 1024, static_cast<double>(zlibBytes) / n / 1024);
    std::printf("%s: deflate + CRC, archive's (igzip level 1)  %.3f ms/tile (%.0f KiB to %.1f KiB)\n", what,
                seconds(ownTime) / n * 1000, static_cast<double>(rawBytes) / n / 1024,
                static_cast<double>(ownBytes) / n / 1024);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // fonts for the map's drawing
    const fs::path root = fs::temp_directory_path() / ("tilegen-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3; // 0: the town alone
    std::vector<int> towns;
    for (int a = 2; a < argc; ++a) {
        towns.push_back(std::max(1, std::atoi(argv[a])));
    }
    if (argc <= 2) {
        towns = {1000, 5000};
    }

    const fs::path tileFolder = root / "tiles";
    fs::create_directories(tileFolder);
    if (rounds > 0) {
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
        // measured right after it.
        std::vector<Round> done;
        RunFigures last;
        std::vector<fs::path> written;
        for (int round = 0; round < rounds; ++round) {
            written.clear();
            last = runAgainstDrawing(map, conv, &tileFolder, &written);
            done.push_back(last.round);
            std::printf("round %d: run %.2f ms/tile (%.1f tiles/s), drawing %.2f ms/tile, ratio %.2f\n",
                        round + 1, done.back().run, 1000 / done.back().run, done.back().draw,
                        done.back().run / done.back().draw);
        }
        const int tiles = last.tiles;

        Round best = done.front();
        std::vector<double> ratios;
        for (const Round& r : done) {
            best.run = std::min(best.run, r.run);
            best.draw = std::min(best.draw, r.draw);
            ratios.push_back(r.run / r.draw);
        }
        std::sort(ratios.begin(), ratios.end());
        const double perTileRun = done.back().run;
        std::printf("dense street map\n");
        std::printf("tiles                         %d (FilesCount %d)\n", tiles, conv.Params.FilesCount);
        std::printf("whole run, best of %d          %.2f ms/tile, %.1f tiles/s\n", rounds, best.run,
                    1000 / best.run);
        std::printf("bare drawing, best of %d       %.2f ms/tile\n", rounds, best.draw);
        std::printf("run / drawing                 best %.2f, rounds %.2f to %.2f, median %.2f\n",
                    best.run / best.draw, ratios.front(), ratios.back(), ratios[ratios.size() / 2]);
        std::printf("last round:\n");
        const double inRun = seconds(last.drawingInRun) / tiles * 1000;
        std::printf("drawing within the run        %.2f ms/tile, the rest of the worker %.2f ms/tile\n",
                    inRun, perTileRun - inRun);
        std::printf("processor time: run, drawing  %.2f, %.2f ms/tile, ratio %.2f (worker thread)\n",
                    last.runCpu / tiles * 1000, last.drawCpu / tiles * 1000, last.runCpu / last.drawCpu);
        std::printf("processor time, all threads   %.2f ms/tile\n", last.runProcess / tiles * 1000);
        std::printf("palette mapping               %.3f ms/tile\n", seconds(last.mapping) / tiles * 1000);
        std::printf("bitmap writing                %.3f ms/tile\n", seconds(last.writing) / tiles * 1000);
        compareDeflaters("dense street map", written);
    }

    // The light demo town in one scale of about the given tile counts.
    bench_support::Town townScale(root);
    tilegen::TMapInfoConv& town = townScale.conv;
    platform::mapcontrol::MapCore& townMap = townScale.map;
    for (const int target : towns) {
        townScale.cutInto(target);
        const RunFigures f = runAgainstDrawing(townMap, town, nullptr, nullptr);
        std::printf("demo town, %d tiles: run %.2f ms/tile, drawing %.2f ms/tile, ratio %.2f; "
                    "processor time of all threads %.2f ms/tile; drawing within the run %.2f ms/tile, "
                    "worker thread's processor time %.2f ms/tile\n",
                    f.tiles, f.round.run, f.round.draw, f.round.run / f.round.draw,
                    f.runProcess / f.tiles * 1000, seconds(f.drawingInRun) / f.tiles * 1000,
                    f.runCpu / f.tiles * 1000);
        if (target == towns.front()) {
            // The town's tiles as the run writes them, for the deflaters, after the timed figures.
            std::vector<fs::path> townTiles;
            RunFigures mapped = f;
            bareDrawing(townMap, town, &tileFolder, &townTiles, mapped);
            std::printf("demo town: palette mapping %.3f ms/tile\n",
                        seconds(mapped.mapping) / f.tiles * 1000);
            compareDeflaters("demo town", townTiles);
        }
    }

    std::error_code ec;
    fs::remove_all(root, ec);
    return EXIT_SUCCESS;
}
