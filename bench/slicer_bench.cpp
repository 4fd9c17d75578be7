// Times one re-slicing run of a synthetic 12 000 x 12 000 pixel map held as 144 sheets of
// 1000 x 1000 into 256 sheets of 768 x 768, in bitmap mode (24 bits) and GIF mode, and the same
// cut made by gdal_retile.py and by vips (arrayjoin, then dzsave with one tile per new sheet),
// when they are installed. The sheet sets are made once in the work folder and reused.
#include "common/SheetName.h"
#include "platform/images/Bmp.h"
#include "platform/images/Gif.h"
#include "slicer/core/ReslicePass.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// With 12 sheets of 1000 a side, the new sheets of 768 need (12000 + 767) / 768 = 16 a side, 256
// in all, the last row and column holding only 480 pixels of map.
constexpr int kMap = 12000;
constexpr int kSheet = 1000;
constexpr int kNew = 768;
constexpr int kSheets = kMap / kSheet;

// A street map in 24 colours: blocks, roads every 150 pixels, a river, parks, contour lines.
const std::vector<std::uint32_t>& mapPalette() {
    // Ten fixed colours, then 14 shades at indices 10 to 23 for the contour lines: 24 in all.
    static const std::vector<std::uint32_t> palette = [] {
        std::vector<std::uint32_t> p = {0xF2EFE6, 0x808080, 0x7AB8E8, 0xA8D890, 0x303030,
                                        0xE0B090, 0xFFFFFF, 0xC8A070, 0x5080C0, 0xD0D0D0};
        for (std::uint32_t i = 0; i < 14; ++i) {
            p.push_back(0x402000 + i * 0x0A0805);
        }
        return p;
    }();
    return palette;
}

// The tests run in order, so the river covers roads and the roads cover parks and blocks; for
// example (3, 3) is a road in an even 1500-pixel square and gets index 9.
std::uint8_t mapIndex(int gx, int gy) {
    const int river = static_cast<int>(kMap / 2 + 900 * std::sin(gy / 700.0));
    if (std::abs(gx - river) < 40) {
        return 2;
    }
    if (gx % 150 < 6 || gy % 150 < 6) {
        return (gx / 1500 + gy / 1500) % 2 ? 1 : 9;
    }
    if ((gx / 150 * 7 + gy / 150 * 3) % 11 == 0) {
        return 3;
    }
    if (gx % 150 > 20 && gx % 150 < 130 && gy % 150 > 20 && gy % 150 < 130) {
        // Block interiors take 5, 6 or 7 by block, or 10, 11 or 12 on pixels where gx + gy is a
        // multiple of 53.
        return static_cast<std::uint8_t>(5 + (gx / 150 + gy / 150) % 3 + ((gx + gy) % 53 == 0 ? 5 : 0));
    }
    // Pixels where (gx * gx / 91 + gy) mod 997 is below 3 take a contour shade from 10 to 23;
    // everything else is background 0.
    return static_cast<std::uint8_t>((gx * gx / 91 + gy) % 997 < 3 ? 10 + (gx + gy) % 14 : 0);
}

void writeWorldFile(const fs::path& path, int c, int r) {
    std::ofstream out(path);
    // Pixel size 1 and -1 with no rotation, then the centre of the top-left pixel: sheet 0, 0
    // gives 0.5 and 999.5, since rows count up from the bottom.
    out << "1\n0\n0\n-1\n" << c * kSheet + 0.5 << "\n" << (r + 1) * kSheet - 0.5 << "\n";
}

void makeSheetSet(const fs::path& dir, bool gif) {
    const std::string ext = gif ? ".gif" : ".bmp";
    // The last sheet of the set stands for the whole set: when it exists the set is reused as it
    // is.
    if (fs::exists(dir / ("src_11_11" + ext))) {
        return;
    }
    fs::create_directories(dir);
    std::printf("making %s sheets in %s\n", ext.c_str(), dir.c_str());
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(kSheet) * kSheet);
    for (int c = 0; c < kSheets; ++c) {
        for (int r = 0; r < kSheets; ++r) {
            // Image row y counts down from the top while the map's y counts up, so image row 0 of
            // sheet r holds map row r * 1000 + 999.
            for (int y = 0; y < kSheet; ++y) {
                for (int x = 0; x < kSheet; ++x) {
                    indices[static_cast<std::size_t>(y) * kSheet + static_cast<std::size_t>(x)] =
                        mapIndex(c * kSheet + x, r * kSheet + kSheet - 1 - y);
                }
            }
            const fs::path path = dir / common::SheetFileName("src", c, r, ext);
            if (gif) {
                platform::images::writeGif(path, kSheet, kSheet, indices.data(), mapPalette());
            } else {
                platform::images::Image image(kSheet, kSheet);
                for (std::size_t i = 0; i < indices.size(); ++i) {
                    image.pixels[i] = mapPalette()[indices[i]];
                }
                platform::images::writeBmp(path, image, platform::images::PixelFormat::Bits24);
            }
            fs::path world = path;
            // replace_extension changes world itself, giving the world file beside each sheet.
            writeWorldFile(world.replace_extension(gif ? ".gfw" : ".bpw"), c, r);
        }
    }
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool have(const char* tool) {
    // command -v exits with 0 only when the tool is found on the search path.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shellQuoted(const fs::path& p) {
    std::string q = "'";
    for (const char ch : p.string()) {
        // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return q + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        // A failed command is only noted; its time is still printed.
        std::printf("  (failed: %s)\n", command.c_str());
    }
}

void fresh(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

} // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "slicer-bench";
    // A second argument of only-ours skips the other tools and times this reslicer alone.
    const bool onlyOurs = argc > 2 && std::string(argv[2]) == "only-ours";
    for (const bool gif : {false, true}) {
        const std::string ext = gif ? ".gif" : ".bmp";
        const std::string mode = gif ? "GIF" : "BMP 24-bit";
        const fs::path src = work / (gif ? "src-gif" : "src-bmp");
        makeSheetSet(src, gif);
        std::printf("%s: %d x %d map, %d sheets of %d -> %d x %d sheets of %d\n", mode.c_str(), kMap, kMap,
                    kSheets * kSheets, kSheet, (kMap + kNew - 1) / kNew, (kMap + kNew - 1) / kNew, kNew);

        const fs::path ours = work / ("out-ours" + ext.substr(1));
        // The output folder is emptied before each run so that no sheets from an earlier run stay
        // among the new ones.
        fresh(ours);
        slicer::ResliceParams p;
        p.sourcePrefix = (src / "src").string();
        p.newPrefix = (ours / "new").string();
        p.W = p.H = kMap;
        p.sw = p.sh = kSheet;
        p.nw = p.nh = kNew;
        p.gifMode = gif;
        p.depth = platform::images::PixelFormat::Bits24;
        slicer::ResliceResult result;
        // Only the reslicing pass is timed; the source sheets were made or found before.
        const double tOurs = seconds([&] { result = slicer::runReslicePass(p); });
        std::printf("  Trissel       %7.2f s (%zu sheets, %zu sources decoded)\n", tOurs,
                    result.sheetsWritten, result.sourcesDecoded);

        if (onlyOurs) {
            continue;
        }
        if (have("gdal_retile.py")) {
            const fs::path out = work / ("out-gdal" + ext.substr(1));
            fresh(out);
            const double t = seconds([&] {
                // The glob stays outside the quotes so that the shell expands it to every sheet of
                // the set.
                run("gdal_retile.py -q -ps " + std::to_string(kNew) + " " + std::to_string(kNew) + " -of " +
                    (gif ? "GIF" : "BMP") + " -targetDir " + shellQuoted(out) + " " + shellQuoted(src) +
                    "/*" + ext + " >/dev/null 2>&1");
            });
            std::printf("  gdal_retile   %7.2f s\n", t);
        } else {
            std::printf("  gdal_retile   not installed\n");
        }

        if (have("vips")) {
            const fs::path out = work / ("out-vips" + ext.substr(1));
            fresh(out);
            // Sheets top row first for arrayjoin; rows count from the bottom in the sheet names.
            std::string list;
            for (int r = kSheets - 1; r >= 0; --r) {
                for (int c = 0; c < kSheets; ++c) {
                    // The list goes to arrayjoin as one quoted argument, its names separated by
                    // spaces.
                    list += (src / common::SheetFileName("src", c, r, ext)).string() + " ";
                }
            }
            // dzsave with one level, no overlap and tiles of 768 cuts the joined 12000 x 12000
            // mosaic into 16 x 16 tiles, the edge tiles padded with background 255.
            const double t = seconds([&] {
                run("vips arrayjoin " + shellQuoted(list) + " " + shellQuoted(out / "mosaic.v") +
                    " --across " + std::to_string(kSheets) + " && vips dzsave " +
                    shellQuoted(out / "mosaic.v") + " " + shellQuoted(out / "new") +
                    " --layout google --tile-size " + std::to_string(kNew) +
                    " --overlap 0 --depth one --background 255 --suffix " + ext);
            });
            std::printf("  vips          %7.2f s\n", t);
        } else {
            std::printf("  vips          not installed\n");
        }
        // Flushed after each mode so that its lines appear before the next mode's sheets are made,
        // even when output goes to a pipe.
        std::fflush(stdout);
    }
    return 0;
}
