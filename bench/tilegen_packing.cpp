// Packing of one scale as the conversion does it, for scales of about 100 to 20,000 tiles:
// synthetic dense tiles go through the tile writer (palette, bitmap file, deflate) and into the
// scale's archive every 101 tiles, with the region file first and the two text files last.
// Prints per tile: the worker's time, the time of the packings alone, and the bytes that the
// packings wrote and read (from /proc/self/io: rchar and wchar are what the calls asked for,
// read_bytes and write_bytes what reached the storage). Beside it, in the same run, a linear
// anchor: Python's zipfile appending the same tile files batch after batch at level 1.
// Last, a whole conversion of the light demo town at about 5,000 tiles beside the same anchor.
// Usage: tilegen_packing_bench [tile counts...], by default 100 1000 5000 20000; "town N" among
// them sets the town's tile count, "town 0" leaves it out; "light" packs light tiles of a few
// kilobytes instead of dense ones.

#include "bench/TownScale.h"
#include "common/SheetName.h"
#include "platform/archive/ZipArchive.h"
#include "tilegen/core/TileBitmap.h"
#include "tilegen/core/TileGrid.h"
#include "tilegen/core/TileWriter.h"
#include "tilegen/core/Tmapinfoconvu.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Processor time of this thread: the packing's own work, without its waits for the disk.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Io {
    double rchar = 0, wchar = 0, readBytes = 0, writeBytes = 0;
    Io operator-(const Io& o) const {
        return {rchar - o.rchar, wchar - o.wchar, readBytes - o.readBytes, writeBytes - o.writeBytes};
    }
    Io& operator+=(const Io& o) {
        rchar += o.rchar;
        wchar += o.wchar;
        readBytes += o.readBytes;
        writeBytes += o.writeBytes;
        return *this;
    }
};

double numberAfter(std::string_view text, std::string_view key) {
    const auto at = text.find(key);
    double value = 0;
    if (at != std::string_view::npos) {
        const char* first = text.data() + at + key.size();
        while (*first == ' ') {
            ++first;
        }
        std::from_chars(first, text.data() + text.size(), value);
    }
    return value;
}

Io processIo() {
    std::ifstream in("/proc/self/io");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {numberAfter(text, "rchar:"), numberAfter(text, "wchar:"), numberAfter(text, "\nread_bytes:"),
            numberAfter(text, "\nwrite_bytes:")};
}

// A dense street-level view: blocks of buildings in a few fills between grey streets, with
// house numbers; deflates to some tens of kilobytes like a dense map's tile.
QImage denseView(unsigned seed) {
    std::mt19937 random(seed);
    QImage view(tilegen::TileSize, tilegen::TileSize, QImage::Format_RGB32);
    view.fill(Qt::white);
    QPainter p(&view);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor fills[] = {QColor(0xd8, 0xc8, 0xa8), QColor(0xc8, 0xd8, 0xe8), QColor(0xe0, 0xd0, 0xd0)};
    QFont font("DejaVu Sans");
    font.setPixelSize(9);
    p.setFont(font);
    std::uniform_int_distribution<int> jitter(0, 5);
    for (int bx = 0; bx < tilegen::TileSize; bx += 48) {
        for (int by = 0; by < tilegen::TileSize; by += 48) {
            for (int k = 0; k < 4; ++k) {
                const int x = bx + 6 + (k % 2) * 20 + jitter(random);
                const int y = by + 6 + (k / 2) * 20 + jitter(random);
                p.setPen(QPen(QColor(0x60, 0x40, 0x20), 1));
                p.setBrush(fills[random() % 3]);
                p.drawRect(x, y, 14 + jitter(random), 14 + jitter(random));
                p.setPen(Qt::black);
                p.drawText(x + 1, y + 11, QString::number(random() % 200 + 1));
            }
        }
    }
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 3));
    for (int s = 0; s <= tilegen::TileSize; s += 48) {
        p.drawLine(s, 0, s + jitter(random), tilegen::TileSize);
        p.drawLine(0, s, tilegen::TileSize, s + jitter(random));
    }
    return view;
}

// A light view: a few roads and a label on white, a few kilobytes deflated like most tiles of a
// sparse map; there the directories rewritten every 101 tiles outweigh the tiles themselves.
QImage lightView(unsigned seed) {
    std::mt19937 random(seed);
    QImage view(tilegen::TileSize, tilegen::TileSize, QImage::Format_RGB32);
    view.fill(Qt::white);
    QPainter p(&view);
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 2));
    for (int k = 0; k < 2; ++k) {
        p.drawLine(static_cast<int>(random() % 768), 0, static_cast<int>(random() % 768), tilegen::TileSize);
    }
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(static_cast<int>(random() % 600), static_cast<int>(random() % 700 + 20),
               QString::fromUtf8("ул. Лесная"));
    return view;
}

const char* const kAnchor = R"(import os, sys, time, zipfile
def io():
    d = {}
    for line in open('/proc/self/io'):
        k, v = line.split(':')
        d[k] = int(v)
    return d
archive, folder = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
a = io()
t = time.perf_counter()
with zipfile.ZipFile(archive, 'a', compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for n in names:
        z.write(os.path.join(folder, n), n)
t = time.perf_counter() - t
b = io()
print(t, b['rchar'] - a['rchar'], b['wchar'] - a['wchar'], b['read_bytes'] - a['read_bytes'],
      b['write_bytes'] - a['write_bytes'])
)";

struct Anchor {
    double seconds = 0;
    Io io;
};

// Appends the folder's files to the anchor's archive; its own figures, startup left out.
Anchor runAnchor(const fs::path& script, const fs::path& archive, const fs::path& folder) {
    const std::string command =
        "python3 '" + script.string() + "' '" + archive.string() + "' '" + folder.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe.get()) != nullptr) {
        out += buf;
    }
    double v[5] = {};
    const char* p = out.data();
    const char* end = out.data() + out.size();
    for (double& x : v) {
        while (p < end && *p == ' ') {
            ++p;
        }
        p = std::from_chars(p, end, x).ptr;
    }
    return {v[0], {v[1], v[2], v[3], v[4]}};
}

// Size of the archive's central directory, from its end record (no comment).
std::uint64_t directorySize(const fs::path& archive) {
    std::ifstream in(archive, std::ios::binary);
    in.seekg(-22, std::ios::end);
    unsigned char end[22] = {};
    in.read(reinterpret_cast<char*>(end), sizeof end);
    return std::uint64_t{end[12]} | std::uint64_t{end[13]} << 8 | std::uint64_t{end[14]} << 16 |
           std::uint64_t{end[15]} << 24;
}

void writeSmallFile(const fs::path& path, std::size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'g');
}

// A whole conversion of the demo town in one scale of about `target` tiles: the worker's time per
// tile and the process's bytes per tile, all of them (drawing, tile files, archive). Then the
// anchor on the same tiles, drawn again and written as the run writes them, appended 101 at a time.
void townConversion(const fs::path& root, const fs::path& script, int target) {
    bench_support::Town town(root / "town");
    town.cutInto(target);
    tilegen::DirectTileRequester requester(town.map);
    const Io io0 = processIo();
    const auto t0 = Clock::now();
    town.conv.Convert(requester);
    const double run = seconds(Clock::now() - t0);
    const Io io = processIo() - io0;
    const double n = town.conv.TilesDone;
    const double archive = static_cast<double>(fs::file_size(town.conv.GloArchive(0)));

    const fs::path folder = root / "town-anchor";
    const fs::path anchorZip = root / "town-anchor.zip";
    fs::create_directories(folder);
    double anchorSeconds = 0;
    Io anchorIo;
    const auto append = [&] {
        const Anchor anchor = runAnchor(script, anchorZip, folder);
        anchorSeconds += anchor.seconds;
        anchorIo += anchor.io;
        tilegen::TMapInfoConv::ClearFolder(folder);
    };
    auto& conv = town.conv;
    conv.ScaleZoom = conv.Zoom(0);
    conv.MeasureScale();
    conv.AlignToBounds();
    int since = 0;
    for (std::int32_t x = 0; x < conv.TilesX(); ++x) {
        for (std::int32_t y = 0; y < conv.TilesY(); ++y) {
            conv.CenterOnTile(x, y);
            tilegen::WriteTileBitmap(tilegen::DrawTileView(town.map),
                                     folder / common::SheetFileName("townA0", x, y, ".bmp"));
            if (++since > 100) {
                since = 0;
                append();
            }
        }
    }
    append();
    std::printf(
        "demo town, whole conversion of %.0f tiles: worker %.3f ms/tile; bytes per tile of the whole run "
        "wchar %.0f, rchar %.0f, write_bytes %.0f; archive %.1f MB\n",
        n, run / n * 1000, io.wchar / n, io.rchar / n, io.writeBytes / n, archive / 1e6);
    std::printf(
        "  anchor on the same tiles: %.3f ms/tile, wchar %.0f B/tile, rchar %.0f B/tile, archive %.1f MB\n",
        anchorSeconds / n * 1000, anchorIo.wchar / n, anchorIo.rchar / n,
        static_cast<double>(fs::file_size(anchorZip)) / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // fonts for the synthetic tiles
    std::vector<int> counts;
    int townTiles = 5000;
    bool light = false; // light tiles of a few kilobytes instead of dense ones
    for (int a = 1; a < argc; ++a) {
        if (std::string_view(argv[a]) == "light") {
            light = true;
            continue;
        }
        if (std::string_view(argv[a]) == "town" && a + 1 < argc) {
            townTiles = std::max(0, std::atoi(argv[++a]));
            continue;
        }
        counts.push_back(std::max(1, std::atoi(argv[a])));
    }
    if (counts.empty()) {
        counts = {100, 1000, 5000, 20000};
    }
    const fs::path root = fs::temp_directory_path() / ("tilegen-packing-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path script = root / "anchor.py";
    std::ofstream(script) << kAnchor;

    std::vector<QImage> views;
    for (unsigned i = 0; i < 16; ++i) {
        views.push_back(light ? lightView(i + 1) : denseView(i + 1));
    }

    std::printf("%7s | %9s %9s %9s %9s | %12s %12s %12s | %10s %10s %6s %6s | %9s %12s %12s\n", "tiles",
                "worker", "packing", "pack cpu", "clearing", "wchar/tile", "rchar/tile", "wbytes/tile",
                "archive", "dirs", "w/a", "w/(a+d)", "anchor", "a.wchar/t", "a.rchar/t");
    std::printf("%7s | %9s %9s %9s %9s | %12s %12s %12s | %10s %10s %6s %6s | %9s %12s %12s\n", "", "ms/tile",
                "ms/tile", "ms/tile", "ms/tile", "B", "B", "B", "MB", "MB", "", "", "ms/tile", "B", "B");
    for (const int count : counts) {
        const fs::path folder = root / std::to_string(count);
        const fs::path work = folder / "work";
        fs::create_directories(work);
        const fs::path glo = folder / "benchA.glo";
        const fs::path anchorZip = folder / "anchor.zip";
        const int rows = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(count))));

        Clock::duration packing{}, clearing{}, anchorTime{};
        double packingCpu = 0;
        Io packingIo;
        Io anchorIo;
        double anchorSeconds = 0; // the anchor's own time, its start left out
        std::uint64_t directories = 0;
        const auto start = Clock::now();
        tilegen::TileWriter tiles;
        std::optional<platform::archive::ZipArchive> zip = platform::archive::ZipArchive::create(glo);
        std::vector<std::string> batch; // the files made since the last packing, by name
        // The conversion's packing: wait for the batch, add its files, have them removed.
        const auto pack = [&] {
            tiles.finish();
            const auto t0 = Clock::now();
            const Io io0 = processIo();
            const double c0 = cpuSeconds();
            if (!zip) {
                zip = platform::archive::ZipArchive::open(glo);
            }
            zip->addFiles(work, batch, tiles.takeDeflated());
            zip->close();
            zip.reset();
            packingCpu += cpuSeconds() - c0;
            const Io io1 = processIo();
            packing += Clock::now() - t0;
            packingIo += io1 - io0;
            directories += directorySize(glo);

            const auto a0 = Clock::now();
            const Anchor anchor = runAnchor(script, anchorZip, work);
            anchorTime += Clock::now() - a0;
            anchorIo += anchor.io;
            anchorSeconds += anchor.seconds;

            // The packed files leave the folder on the saving threads, as in the conversion.
            const auto t1 = Clock::now();
            std::vector<fs::path> packed;
            for (const auto& name : batch) {
                packed.push_back(work / name);
            }
            batch.clear();
            tiles.removeLater(std::move(packed));
            clearing += Clock::now() - t1;
        };
        writeSmallFile(work / "map.rgn", 32);
        batch.push_back("map.rgn");
        pack();
        int since = 0;
        for (int k = 0; k < count; ++k) {
            batch.push_back(common::SheetFileName("benchA0", k / rows, k % rows, ".bmp"));
            tiles.add(views[static_cast<std::size_t>(k) % views.size()], work / batch.back());
            if (++since > 100) {
                since = 0;
                pack();
            }
        }
        writeSmallFile(work / "benchA.inf", 200);
        writeSmallFile(work / "grid.dat", static_cast<std::size_t>(count) * 40);
        batch.push_back("benchA.inf");
        batch.push_back("grid.dat");
        pack();
        tiles.finish(); // the last packing's files are out of the folder
        const double worker = seconds(Clock::now() - start - anchorTime);

        const double archive = static_cast<double>(fs::file_size(glo));
        const double n = count;
        std::printf(
            "%7d | %9.3f %9.3f %9.3f %9.3f | %12.0f %12.0f %12.0f | %10.1f %10.2f %6.3f %6.3f | %9.3f "
            "%12.0f %12.0f\n",
            count, worker / n * 1000, seconds(packing) / n * 1000, packingCpu / n * 1000,
            seconds(clearing) / n * 1000, packingIo.wchar / n, packingIo.rchar / n, packingIo.writeBytes / n,
            archive / 1e6, static_cast<double>(directories) / 1e6, packingIo.wchar / archive,
            packingIo.wchar / (archive + static_cast<double>(directories)), anchorSeconds / n * 1000,
            anchorIo.wchar / n, anchorIo.rchar / n);
        std::fflush(stdout);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::printf(
        "worker: the whole series on the converting thread (tiles saved by the tile writer's threads);\n"
        "packing: the archive's part of the packings (open, add, close), wall and processor time;\n"
        "clearing: the worker's part of emptying the work folder (the saving threads remove the files);\n"
        "bytes are those of the archive's part; w/a: bytes written by it over the final archive; w/(a+d):\n"
        "over the final archive plus the central directories of every packing (each packing writes its\n"
        "new directory and, to stay whole if killed, a copy of the old one: about a + 2d in all; where\n"
        "the archive grows as a clone beside the old one, no copy is written: about a + d);\n"
        "anchor: Python zipfile appending the same files. \"light\" among the arguments: tiles of a few "
        "KB.\n");
    if (townTiles > 0) {
        townConversion(root, script, townTiles);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return EXIT_SUCCESS;
}
