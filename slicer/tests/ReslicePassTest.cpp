/*
 * Checks the reslicing run from start to finish against source sheets whose pixels encode their
 * own map position, so any pixel a new sheet takes from the wrong place, from an overlap or from
 * beyond the map shows up by its value. Helpers build parameters in pixels, write source sets and
 * read new sheets back through Qt, which decodes apart from the run's own writers. Parameterised
 * suites cover grid counts and piece rectangles, cut shapes, depths and palettes, refused input,
 * damaged sources, write failures, and new names that would land on source sheets. The mount cases
 * run in a child process with mounts of its own, and they skip where a private mount namespace,
 * FUSE or the outside tools are missing.
 */
#include "slicer/core/ReslicePass.h"

#include "common/SheetName.h"
#include "platform/images/Bmp.h"
#include "platform/images/Gif.h"
#include "platform/images/HalftonePalette.h"
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"
#include "testing/ChildProcess.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace slicer {
namespace {

namespace fs = std::filesystem;
using platform::images::Image;
using platform::images::PixelFormat;
using testing_support::TempDir;

// Colour expected wherever a new sheet reaches beyond the map or under a source sheet that was
// left out.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kPoison = 0xFF00FF; // overlap and beyond-map pixels that a run must never take

// A source pixel's colour names its global position (x from the left, y from the bottom).
std::uint32_t encode(std::int64_t gx, std::int64_t gy) {
    // Twelve bits hold y, so with maps below 4096 pixels on each axis the colour fits in 24 bits
    // and survives a 24-bit bitmap; no map used here yields white or poison. E.g. (1999, 0)
    // becomes 0x7CF000.
    return static_cast<std::uint32_t>(gx) << 12 | static_cast<std::uint32_t>(gy);
}

// Builds BMP-mode parameters with no overlaps and no offset, sources under the stem "src" and new
// sheets under "new" in the given folder; an empty path gives bare prefixes for the geometry-only
// checks.
ResliceParams params(const fs::path& dir, std::int32_t W, std::int32_t H, std::int32_t sw, std::int32_t sh,
                     std::int32_t nw, std::int32_t nh) {
    ResliceParams p;
    p.sourcePrefix = (dir / "src").string();
    p.newPrefix = (dir / "new").string();
    p.W = W;
    p.H = H;
    p.sw = sw;
    p.sh = sh;
    p.nw = nw;
    p.nh = nh;
    p.gifMode = false;
    return p;
}

using SheetSet = std::set<std::pair<int, int>>;

// Writes every source sheet of the set as a 24-bit bitmap, except those listed as missing. Only
// the lower-left step block of a sheet inside the map carries coordinates: the run takes nothing
// else, so everything else is poison.
void writeCoordinateSet(const ResliceParams& p, const SheetSet& missing = {}) {
    // Source grid steps are sheet size less overlap; a sheet is written for each column and row
    // whose start lies inside the map, e.g. a 50-wide map with step 20 gets columns 0, 1 and 2.
    const std::int64_t SW = p.sw - p.ow, SH = p.sh - p.oh;
    for (std::int64_t c = 0; c * SW < p.W; ++c) {
        for (std::int64_t r = 0; r * SH < p.H; ++r) {
            if (missing.count({static_cast<int>(c), static_cast<int>(r)})) {
                continue;
            }
            // The top oh rows and the right overlap columns stay poison, and so does any part of
            // the step block beyond the map's right or top edge.
            Image sheet(p.sw, p.sh, kPoison);
            for (int y = p.oh; y < p.sh; ++y) {
                for (int x = 0; x < SW; ++x) {
                    // Image rows count down from the top, so image row sh - 1 is the sheet's
                    // bottom edge, at global y r * SH.
                    const std::int64_t gx = c * SW + x, gy = r * SH + (p.sh - 1 - y);
                    if (gx < p.W && gy < p.H) {
                        sheet.row(y)[x] = encode(gx, gy);
                    }
                }
            }
            // E.g. column 1, row 0 of prefix src is written as src_01_00.bmp, the same naming the
            // new sheets are checked by.
            platform::images::writeBmp(
                common::SheetFileName(p.sourcePrefix, static_cast<int>(c), static_cast<int>(r), ".bmp"),
                sheet, PixelFormat::Bits24);
        }
    }
}

// Qt decodes the file rather than the project's own readers, so a writer and reader that agree on
// a wrong layout cannot pass; a null image is reported and still returned.
QImage readBack(const std::string& name) {
    QImage image(QString::fromStdString(name));
    EXPECT_FALSE(image.isNull()) << name;
    return image;
}

// Checks every pixel of every new sheet against the coordinates it should hold.
void expectCoordinateSheets(const ResliceParams& p, const ResliceGeometry& g, const SheetSet& missing = {}) {
    // Steps of both grids, the same sums ResliceGeometry is expected to make.
    const std::int64_t SW = p.sw - p.ow, SH = p.sh - p.oh, NW = p.nw - p.nox, NH = p.nh - p.noy;
    // Every new sheet in the grid must exist at exactly the new sheet size, even one lying wholly
    // beyond the map.
    for (int i = 0; i <= g.lastRow(); ++i) {
        for (int j = 0; j <= g.lastCol(); ++j) {
            const std::string name = common::SheetFileName(p.newPrefix, j, i, ".bmp");
            const QImage image = readBack(name);
            ASSERT_EQ(image.width(), p.nw) << name;
            ASSERT_EQ(image.height(), p.nh) << name;
            int wrong = 0;
            // No more than five wrong pixels are reported per sheet, so one misplaced piece does
            // not flood the output.
            for (int y = 0; y < p.nh && wrong < 5; ++y) {
                for (int x = 0; x < p.nw && wrong < 5; ++x) {
                    // Pixel (x, y) of new sheet (j, i) sits at global x NW * j + offx + x and,
                    // rows counted from the top, global y NH * i + offy + nh - 1 - y; e.g. pixel
                    // (929, 819) of sheet (1, 0) with the window defaults is (1999, 0).
                    const std::int64_t gx = NW * j + p.offx + x, gy = NH * i + p.offy + (p.nh - 1 - y);
                    const bool gone =
                        missing.count({static_cast<int>(gx / SW), static_cast<int>(gy / SH)}) > 0;
                    const std::uint32_t want = gx < p.W && gy < p.H && !gone ? encode(gx, gy) : kWhite;
                    // Alpha is masked off so that only the colour is compared.
                    const std::uint32_t got = image.pixel(x, y) & 0xFFFFFF;
                    if (got != want) {
                        ++wrong;
                        ADD_FAILURE() << name << " pixel " << x << "," << y << ": got " << std::hex << got
                                      << " want " << want;
                    }
                }
            }
        }
    }
}

// A 2000 by 1934 map with 1000 by 967 sources and 1070 by 820 new sheets: two columns reach x 2140
// and three rows y 2460. New column 1 ends at x 2139, inside source column 2, and new row 2 at y
// 2459, inside source row 2, so both source counts reach 2 though no such source lies within the
// map.
TEST(ResliceGeometry, WindowDefaultsCutTwoColumnsOfThreeRows) {
    const ResliceParams p = params("", 2000, 1934, 1000, 967, 1070, 820);
    const ResliceGeometry g(p);
    EXPECT_EQ(g.lastCol(), 1);
    EXPECT_EQ(g.lastRow(), 2);
    EXPECT_EQ(g.srcLastCol(), 2);
    EXPECT_EQ(g.srcLastRow(), 2);

    // New sheet (1, 0) spans x 1070..2139 and y 0..819. Source column 1 gives x 1070..1999, local
    // 70..1000, and y 0..819 from the bottom are image rows 147..967 of a 967-high sheet.
    const std::vector<Piece> a = g.pieces(1, 0);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].column, 1);
    EXPECT_EQ(a[0].src, (PixelRect{70, 147, 1000, 967}));
    EXPECT_EQ(a[0].dst, (PixelRect{0, 0, 930, 820}));
    EXPECT_EQ(a[1].column, 2);
    // Source column 2 starts at x 2000, the map's right edge, so its piece is kept with zero width
    // at dst x 930.
    EXPECT_EQ(a[1].src, (PixelRect{0, 147, 0, 967}));
    EXPECT_EQ(a[1].dst, (PixelRect{930, 0, 930, 820}));

    // Sheet (0, 2) spans y 1640..2459: source row 1 gives y 1640..1933, image rows 0..294, placed
    // at new rows 526..820; source row 2 starts at the map's top, y 1934, so its pieces are empty
    // and come after row 1's.
    const std::vector<Piece> b = g.pieces(0, 2);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].row, 1);
    EXPECT_EQ(b[0].src, (PixelRect{0, 0, 1000, 294}));
    EXPECT_EQ(b[0].dst, (PixelRect{0, 526, 1000, 820}));
    EXPECT_EQ(b[1].src, (PixelRect{0, 0, 70, 294}));
    EXPECT_EQ(b[1].dst, (PixelRect{1000, 526, 1070, 820}));
    EXPECT_EQ(b[2].row, 2);
    EXPECT_EQ(b[2].src, (PixelRect{0, 967, 1000, 967}));
    EXPECT_EQ(b[2].dst, (PixelRect{0, 526, 1000, 526}));
}

TEST(ReslicePass, WindowDefaultsWriteSixSheetsHoldingTheirOwnMapPart) {
    TempDir dir;
    const ResliceParams p = params(dir.path(), 2000, 1934, 1000, 967, 1070, 820);
    // Only sources 0 and 1 exist on each axis, since 2 * 1000 and 2 * 967 reach the map's edges;
    // several new sheets take pieces of each of them.
    writeCoordinateSet(p);
    const ResliceResult result = runReslicePass(p);
    EXPECT_EQ(result.sheetsWritten, 6u);
    EXPECT_EQ(result.sourcesDecoded, 4u) << "each existing source sheet decoded once";
    for (const char* name : {"new_00_00.bmp", "new_01_00.bmp", "new_00_01.bmp", "new_01_01.bmp",
                             "new_00_02.bmp", "new_01_02.bmp"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    // Two columns cover the map, so no third column of sheets is written.
    EXPECT_FALSE(fs::exists(dir / "new_02_00.bmp"));
    expectCoordinateSheets(p, ResliceGeometry(p));

    // Spot checks at the map's edges: (1, 0) is white from column 930, (0, 2) above row 526.
    const QImage a = readBack((dir / "new_01_00.bmp").string());
    EXPECT_EQ(a.pixel(929, 819) & 0xFFFFFF, encode(1999, 0));
    EXPECT_EQ(a.pixel(930, 819) & 0xFFFFFF, kWhite);
    const QImage b = readBack((dir / "new_00_02.bmp").string());
    EXPECT_EQ(b.pixel(0, 526) & 0xFFFFFF, encode(0, 1933));
    EXPECT_EQ(b.pixel(0, 525) & 0xFFFFFF, kWhite);
}

struct CutCase {
    const char* name;
    std::int32_t W, H, sw, sh, ow, oh, nw, nh, nox, noy, offx, offy;
};

class ResliceCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ResliceCut, EveryPixelComesFromItsMapPosition) {
    TempDir dir;
    const CutCase& c = GetParam();
    ResliceParams p = params(dir.path(), c.W, c.H, c.sw, c.sh, c.nw, c.nh);
    p.ow = c.ow;
    p.oh = c.oh;
    p.nox = c.nox;
    p.noy = c.noy;
    p.offx = c.offx;
    p.offy = c.offy;
    // The coordinate set is written from the parameters alone; the geometry only gives the grid
    // that the checks walk.
    writeCoordinateSet(p);
    const ResliceGeometry g(p);
    const ResliceResult result = runReslicePass(p);
    EXPECT_EQ(result.sheetsWritten, static_cast<std::size_t>((g.lastCol() + 1) * (g.lastRow() + 1)));
    EXPECT_GT(result.sheetsWritten, 0u) << "every map with pixels gets at least one sheet";
    expectCoordinateSheets(p, g);
}

// E.g. NoOverlap: a 50 by 40 map under 17 by 13 sheets takes three columns (51 >= 50) and four
// rows (3 * 13 = 39 < 40). In ZeroWidthPiecesOnSheetBoundaries new sheet edges fall on source
// sheet edges, and in MapWithinTheNewOverlap a 12-wide map lies inside a 20-pixel new overlap and
// still gets one sheet.
const CutCase kCuts[] = {
    {"NoOverlap", 50, 40, 20, 16, 0, 0, 17, 13, 0, 0, 0, 0},
    {"SourceOverlap", 50, 40, 24, 19, 4, 3, 17, 13, 0, 0, 0, 0},
    {"NewOverlap", 50, 40, 20, 16, 0, 0, 17, 13, 5, 2, 0, 0},
    {"BothOverlapsAndOffset", 50, 40, 24, 19, 4, 3, 17, 13, 5, 2, 7, 5},
    {"OffsetPushesLastSheetsPastTheEdge", 50, 40, 20, 16, 0, 0, 17, 13, 0, 0, 16, 12},
    {"ZeroWidthPiecesOnSheetBoundaries", 40, 32, 10, 8, 0, 0, 20, 16, 0, 0, 0, 0},
    {"NewSheetsLargerThanTheMap", 30, 20, 20, 16, 0, 0, 45, 33, 0, 0, 0, 0},
    {"OnePixelSheets", 5, 4, 1, 1, 0, 0, 2, 3, 0, 0, 0, 0},
    {"MapWithinTheNewOverlap", 12, 10, 8, 8, 0, 0, 40, 30, 20, 15, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResliceCut, ::testing::ValuesIn(kCuts), testing_support::RowName());

struct CountCase {
    const char* name;
    std::int32_t W, nw, nox;
    std::int32_t columns;
};

class ResliceLastCol : public ::testing::TestWithParam<CountCase> {};

TEST_P(ResliceLastCol, DropsAColumnThatOnlyRepeatsTheOverlap) {
    const CountCase& c = GetParam();
    // Square map and sheets with the same overlap on both axes, so the row count must equal the
    // column count.
    ResliceParams p = params("", c.W, c.W, 1000, 1000, c.nw, c.nw);
    p.nox = p.noy = c.nox;
    // A sheet counts for the map's remainder only when it reaches past the previous sheet's end:
    // with a 1070 sheet and a 20 overlap the step is 1050 and two sheets end at 2120, so a
    // 2150-wide map takes three sheets and a 2110- or 2120-wide map two.
    const ResliceGeometry g(p);
    EXPECT_EQ(g.lastCol() + 1, c.columns);
    EXPECT_EQ(g.lastRow() + 1, c.columns);
}

const CountCase kCounts[] = {
    {"ExactMultiple", 2140, 1070, 0, 2},
    {"RemainderBeyondOverlap", 2150, 1070, 20, 3},
    {"RemainderWithinOverlap", 2110, 1070, 20, 2},
    {"RemainderEqualToOverlap", 2120, 1070, 20, 2},
    {"OneMorePixel", 2141, 1070, 0, 3},
    {"MapSmallerThanASheet", 500, 1070, 0, 1},
    {"MapNoWiderThanTheOverlapStillGetsOneSheet", 15, 1070, 20, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResliceLastCol, ::testing::ValuesIn(kCounts), testing_support::RowName());

TEST(ReslicePass, MissingSourceSheetsLeaveTheirPiecesWhite) {
    TempDir dir;
    const ResliceParams p = params(dir.path(), 50, 40, 20, 16, 17, 13);
    // Source (1, 0) and the corner source (2, 2) are left out; every pixel they would give must be
    // white, every other pixel still its coordinates.
    const SheetSet missing = {{1, 0}, {2, 2}};
    writeCoordinateSet(p, missing);
    runReslicePass(p);
    expectCoordinateSheets(p, ResliceGeometry(p), missing);
}

TEST(ReslicePass, ATinyCacheDecodesMoreButWritesTheSameSheets) {
    TempDir big, tiny;
    ResliceParams a = params(big.path(), 50, 40, 20, 16, 17, 13);
    ResliceParams b = params(tiny.path(), 50, 40, 20, 16, 17, 13);
    writeCoordinateSet(a);
    writeCoordinateSet(b);
    const ResliceResult ra = runReslicePass(a);
    // A one-byte cache cannot keep any decoded source, so a source needed by several new sheets is
    // decoded again for each; the default cache decodes each of the nine sources once (three
    // columns of step 20, three rows of step 16), and both runs must write identical bytes.
    const ResliceResult rb = runReslicePass(b, 1);
    EXPECT_EQ(ra.sourcesDecoded, 9u);
    EXPECT_GT(rb.sourcesDecoded, ra.sourcesDecoded);
    for (const char* name : {"new_00_00.bmp", "new_01_01.bmp", "new_02_02.bmp"}) {
        EXPECT_EQ(testing_support::readFile(big / name), testing_support::readFile(tiny / name)) << name;
    }
}

TEST(ReslicePass, ReplacesAnExistingSheetAndLeavesNoTemporaryFiles) {
    TempDir dir;
    const ResliceParams p = params(dir.path(), 50, 40, 20, 16, 25, 20);
    writeCoordinateSet(p);
    // A three-byte file holds the first sheet's name; it must be replaced by a full sheet, and no
    // file name containing "~tmp" may remain afterwards.
    testing_support::writeFile(dir / "new_00_00.bmp", "old");
    runReslicePass(p);
    expectCoordinateSheets(p, ResliceGeometry(p));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find("~tmp"), std::string::npos) << entry.path();
    }
}

// A small colourful source set for the depth and palette checks: each sheet carries many
// colours, and the four sheets together more than 256.
std::uint32_t colourful(int gx, int gy) {
    // Each channel is a multiple of one coordinate, or of their sum, modulo 256; as 37 is odd, gx
    // from 0 to 255 gives distinct red values.
    return static_cast<std::uint32_t>((gx * 37) & 0xFF) << 16 |
           static_cast<std::uint32_t>((gy * 23) & 0xFF) << 8 |
           static_cast<std::uint32_t>((gx + gy) * 11 & 0xFF);
}

void writeColourfulSet(const ResliceParams& p) {
    // Two by two source sheets; global positions use a step of 16, the sheet width the depth check
    // passes, with no overlap.
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 2; ++r) {
            Image sheet(p.sw, p.sh);
            for (int y = 0; y < p.sh; ++y) {
                for (int x = 0; x < p.sw; ++x) {
                    // Fifteen columns of colours per sheet: few enough for a GIF sheet of its own.
                    sheet.row(y)[x] = colourful(c * 16 + x % 15, r * 16 + y % 15);
                }
            }
            // The extension follows the mode: .gif sources in GIF mode, .bmp otherwise.
            const std::string name = common::SheetFileName(p.sourcePrefix, c, r, p.gifMode ? ".gif" : ".bmp");
            if (p.gifMode) {
                // The palette grows by linear search in order of first appearance and each pixel
                // is stored as its entry's index; more than 256 entries would not fit an 8-bit
                // index, hence the assertion.
                std::vector<std::uint32_t> palette;
                std::vector<std::uint8_t> indices;
                for (const std::uint32_t px : sheet.pixels) {
                    auto at = std::find(palette.begin(), palette.end(), px);
                    if (at == palette.end()) {
                        palette.push_back(px);
                        at = palette.end() - 1;
                    }
                    indices.push_back(static_cast<std::uint8_t>(at - palette.begin()));
                }
                ASSERT_LE(palette.size(), 256u);
                platform::images::writeGif(name, p.sw, p.sh, indices.data(), palette);
            } else {
                platform::images::writeBmp(name, sheet, PixelFormat::Bits24);
            }
        }
    }
}

// ImageMagick's converter, found by the names that only the real program has.
std::string imageMagick() {
    for (const char* name : {"convert-im6.q16", "convert-im7.q16", "magick"}) {
        if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0) {
            return name;
        }
    }
    return {};
}

// Writes the lowest size bytes of v, lowest first; e.g. le(40, 4) gives the bytes 28 00 00 00 in
// hex, and bits above size bytes are dropped.
std::string le(std::uint64_t v, int size) {
    std::string s;
    for (int k = 0; k < size; ++k) {
        s.push_back(static_cast<char>(v >> (8 * k)));
    }
    return s;
}

// A 4-bit run-length bitmap of sixteen dark colours, with a stream written by hand: runs, absolute
// runs with their pad byte, rows ended early, and a delta that skips the rest of row 5, all of
// row 6 and the start of row 7 (rows from the bottom).
std::string handMadeRunLengthSheet(int width, int height) {
    // Every row other than 6 and 7 begins with a 7-pixel run. Row 5's delta moves the decoder to x
    // 11 of row 7, so row 6 has no data and row 7 holds only its last width - 11 pixels. Rows with
    // y % 3 == 0 stop after the 5-pixel absolute run, at 12 pixels; the rest fill the row with
    // width - 12 more.
    std::string s;
    const std::string eol("\0\0", 2);
    for (int y = 0; y < height; ++y) {
        if (y == 6) {
            continue;
        }
        if (y == 7) {
            s += le(width - 11, 1) + "\xCD" + eol;
            continue;
        }
        s += std::string("\x07\x12", 2);
        if (y == 5) {
            s += std::string("\0\x02\x04\x02", 4);
            continue;
        }
        s += std::string("\0\x05\x34\x56\x70\0", 6);
        if (y % 3 != 0) {
            s += le(width - 12, 1) + "\x9A";
        }
        s += eol;
    }
    // The end-of-bitmap escape closes the stream.
    s += std::string("\0\x01", 2);
    std::string palette;
    // Sixteen entries, each stored as four little-endian bytes with blue first, as BMP palettes
    // are laid out.
    for (std::uint32_t i = 0; i < 16; ++i) {
        palette += le(i * 9 << 16 | (150 - i * 8) << 8 | i * 4, 4);
    }
    // Pixel data start after the 14-byte file header, the 40-byte info header and sixteen 4-byte
    // palette entries.
    const std::uint32_t offset = 54 + 64;
    // Info header fields in order: size 40, width, a positive height so rows run bottom up, one
    // plane, 4 bits per pixel, compression 2 (4-bit run length), the stream's size, both
    // resolutions zero, 16 colours used and 0 important.
    return "BM" + le(offset + static_cast<std::uint32_t>(s.size()), 4) + le(0, 4) + le(offset, 4) +
           le(40, 4) + le(static_cast<std::uint32_t>(width), 4) + le(static_cast<std::uint32_t>(height), 4) +
           le(1, 2) + le(4, 2) + le(2, 4) + le(static_cast<std::uint32_t>(s.size()), 4) + le(0, 8) +
           le(16, 4) + le(0, 4) + palette + s;
}

TEST(ReslicePass, RunLengthSheetsCutLikeTheirUncompressedTwins) {
    const std::string convert = imageMagick();
    if (convert.empty()) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    // Two folders of the same 2 by 2 sheets of 30 by 20, one run-length compressed and one not;
    // the new sheets cut from each must match byte for byte, so the run must decode both to the
    // same pixels.
    TempDir packed, plain;
    const ResliceParams rp = params(packed.path(), 60, 40, 30, 20, 25, 17);
    const ResliceParams pp = params(plain.path(), 60, 40, 30, 20, 25, 17);
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 2; ++r) {
            const std::string rle = common::SheetFileName(rp.sourcePrefix, c, r, ".bmp");
            const std::string twin = common::SheetFileName(pp.sourcePrefix, c, r, ".bmp");
            const bool handMade = c == 1 && r == 1;
            std::string command;
            Image sheet(30, 20);
            if (handMade) {
                // The tool reads the hand-made stream and writes its uncompressed twin.
                testing_support::writeFile(rle, handMadeRunLengthSheet(30, 20));
                command = convert + " '" + rle + "' -compress None BMP3:'" + twin + "'";
            } else {
                // Runs of a few pixels and single ones, 40 colours per sheet.
                for (int y = 0; y < 20; ++y) {
                    for (int x = 0; x < 30; ++x) {
                        // The first 12 columns take their colour from x / 4, giving runs of four,
                        // the remaining columns one colour each, and the pattern repeats every
                        // four rows.
                        sheet.row(y)[x] = colourful(c * 30 + (x < 12 ? x / 4 : x), r * 20 + y % 4);
                    }
                }
                const fs::path source = packed / ("in" + std::to_string(c) + std::to_string(r) + ".bmp");
                platform::images::writeBmp(source, sheet, PixelFormat::Bits24);
                // -type Palette makes the converter write a palette bitmap; BMP3 selects the
                // 40-byte info header, whose fields the byte checks below read.
                command = convert + " '" + source.string() + "' -type Palette -compress RLE BMP3:'" + rle +
                          "' && " + convert + " '" + source.string() +
                          "' -type Palette -compress None BMP3:'" + twin + "'";
            }
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            if (!handMade) {
                // Decoding the compressed file must give back the pixels it was made from; the
                // hand-made sheet has no such reference and is checked only through its twin.
                EXPECT_EQ(platform::images::readBmp(rle).pixels, sheet.pixels) << rle;
            }
            const std::string bytes = testing_support::readFile(rle);
            ASSERT_GE(bytes.size(), 34u);
            // Byte 30 is the info header's compression field: 1 for 8-bit run length, 2 for 4-bit,
            // 0 for none; without this check a converter that wrote plain files would leave the
            // comparison meaningless.
            EXPECT_EQ(bytes[30], handMade ? 2 : 1) << rle << " is not run-length compressed";
            EXPECT_EQ(testing_support::readFile(twin)[30], 0) << twin;
        }
    }
    runReslicePass(rp);
    runReslicePass(pp);
    const ResliceGeometry g(rp);
    for (int i = 0; i <= g.lastRow(); ++i) {
        for (int j = 0; j <= g.lastCol(); ++j) {
            // The new sheets use the bare stem "new" inside each folder.
            const std::string name = common::SheetFileName("new", j, i, ".bmp");
            EXPECT_EQ(testing_support::readFile(packed / name), testing_support::readFile(plain / name))
                << name;
        }
    }
}

// The GIF's global colour table, as written.
std::vector<std::uint32_t> gifPalette(const std::string& bytes) {
    // The low three bits of the logical screen descriptor's packed byte give 2 << n entries, e.g.
    // 7 gives 256; the table starts at byte 13, after the six-byte signature and the seven-byte
    // descriptor.
    const int count = 2 << (bytes[10] & 7);
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(13 + 3 * i);
        palette.push_back(static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                          static_cast<unsigned char>(bytes[at + 2]));
    }
    return palette;
}

// Squared RGB distance over the three 8-bit channels, at most 3 * 255 * 255, which fits in an int.
int dist2(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {16, 8, 0}) {
        const int c = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        d += c * c;
    }
    return d;
}

struct DepthCase {
    const char* name;
    bool gif;
    int item;
    int bits;
};

class ResliceDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ResliceDepth, WritesTheDepthReadBackByQt) {
    const DepthCase& c = GetParam();
    TempDir dir;
    // A 32 by 32 map of four 16 by 16 sources and a 24 by 24 new sheet at (0, 0) that cuts into
    // all four.
    ResliceParams p = params(dir.path(), 32, 32, 16, 16, 24, 24);
    p.gifMode = c.gif;
    // Same order as the window's depth list, so item 0 is 32 bits.
    const PixelFormat formats[] = {PixelFormat::Bits32, PixelFormat::Bits24, PixelFormat::Bits16,
                                   PixelFormat::Bits8};
    p.depth = formats[c.item];
    writeColourfulSet(p);
    runReslicePass(p);

    const std::string name = (dir / (c.gif ? "new_00_00.gif" : "new_00_00.bmp")).string();
    const std::string bytes = testing_support::readFile(name);
    const QImage image = readBack(name);
    ASSERT_EQ(image.width(), 24);
    std::vector<std::uint32_t> palette;
    if (c.gif) {
        palette = gifPalette(bytes);
        ASSERT_LE(palette.size(), 256u);
        if (c.bits == 8) {
            const auto& halftone = platform::images::halftonePalette();
            EXPECT_EQ(palette, std::vector<std::uint32_t>(halftone.begin(), halftone.end()));
        }
    } else {
        // Byte 28 is the BMP info header's bits-per-pixel field.
        EXPECT_EQ(static_cast<unsigned char>(bytes[28]), c.bits);
    }
    std::set<std::uint32_t> distinct;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            // New sheet (0, 0) covers global x 0..23 and y 0..23 from the bottom.
            const int gy = 23 - y;
            // Rebuilds what writeColourfulSet stored here: source column x / 16 at local x % 16,
            // source row gy / 16 at image row 15 - gy % 16 from the top, each wrapped by % 15;
            // reduceToFormat then brings it to the chosen depth.
            std::uint32_t source = colourful(x / 16 * 16 + x % 16 % 15, gy / 16 * 16 + (15 - gy % 16) % 15);
            platform::images::reduceToFormat(&source, 1, p.depth);
            distinct.insert(source);
            const std::uint32_t got = image.pixel(x, y) & 0xFFFFFF;
            // Above 8 bits a GIF sheet holds more than 256 colours, so an exact match is not
            // required: the pixel must be an entry of the written palette and no entry may lie
            // nearer the reduced source colour.
            if (c.gif && c.bits != 8) {
                // Quantised: the palette entry nearest to the working bitmap's colour.
                ASSERT_NE(std::find(palette.begin(), palette.end(), got), palette.end());
                for (const std::uint32_t entry : palette) {
                    ASSERT_LE(dist2(got, source), dist2(entry, source)) << x << "," << y;
                }
            } else if (c.bits == 16) {
                EXPECT_EQ(platform::images::toRgb565(got), platform::images::toRgb565(source))
                    << x << "," << y;
            } else {
                EXPECT_EQ(got, source) << x << "," << y;
            }
        }
    }
    // Above 8 bits the sheet must hold more than 256 colours, or the GIF cases would never
    // quantise.
    if (c.bits != 8) {
        EXPECT_GT(distinct.size(), 256u) << "the fixture must need quantising";
    }
}

const DepthCase kDepths[] = {
    {"Bmp32", false, 0, 32}, {"Bmp24", false, 1, 24}, {"Bmp16", false, 2, 16}, {"Bmp8", false, 3, 8},
    {"Gif32", true, 0, 32},  {"Gif24", true, 1, 24},  {"Gif16", true, 2, 16},  {"Gif8", true, 3, 8},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResliceDepth, ::testing::ValuesIn(kDepths), testing_support::RowName());

struct RefusedCase {
    const char* name;
    ResliceInput input;
    const char* message;
};

// The window's default texts; each case prefixes both stems with a fresh folder before parsing.
ResliceInput defaults() {
    ResliceInput in;
    in.sourcePrefix = "dalmoor0";
    in.newPrefix = "dlmr0";
    in.mapWidth = "2000";
    in.mapHeight = "1934";
    in.sheetWidth = "1000";
    in.sheetHeight = "967";
    in.overlapX = in.overlapY = "0";
    in.newSheetWidth = "1070";
    in.newSheetHeight = "820";
    in.newOverlapX = in.newOverlapY = "0";
    in.offsetX = in.offsetY = "0";
    return in;
}

// Defaults with one change applied, so each refused case states only the texts that differ.
template <class F> ResliceInput with(F&& change) {
    ResliceInput in = defaults();
    change(in);
    return in;
}

class ResliceRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ResliceRefused, EndsBeforeAnyFileIsWritten) {
    TempDir dir;
    ResliceInput input = GetParam().input;
    input.sourcePrefix = (dir / input.sourcePrefix).string();
    input.newPrefix = (dir / input.newPrefix).string();
    try {
        runReslicePass(parseResliceInput(input));
        FAIL() << "no error";
    } catch (const platform::vcl::Exception& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    // The folder must stay empty, so every refusal comes before the run creates any file, probe or
    // temporary.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// E.g. NewSheetZero: width 0 with overlap 0 gives a step of 0 and fails as division by zero;
// NewSheetTooLarge: 20000 * 20000 = 400,000,000 pixels, above 134,217,728; the GIF cases apply
// because ResliceInput starts in GIF mode.
const RefusedCase kRefused[] = {
    {"NotANumber", with([](ResliceInput& i) { i.mapHeight = "19x"; }), "'19x' is not a valid integer value"},
    {"FirstBadTextInWindowOrderIsNamed", with([](ResliceInput& i) {
         i.offsetY = "a";
         i.newOverlapY = "b";
         i.newOverlapX = "c";
     }),
     "'b' is not a valid integer value"},
    {"SourceStepZero", with([](ResliceInput& i) { i.overlapX = "1000"; }), "Division by zero"},
    {"NewStepZero", with([](ResliceInput& i) { i.newOverlapY = "820"; }), "Division by zero"},
    {"NewSheetZero", with([](ResliceInput& i) { i.newSheetWidth = "0"; }), "Division by zero"},
    {"NegativeSize", with([](ResliceInput& i) { i.sheetHeight = "-967"; }),
     "Размеры, перекрытия и отступы не могут быть отрицательными"},
    {"NegativeOffset", with([](ResliceInput& i) { i.offsetX = "-1"; }),
     "Размеры, перекрытия и отступы не могут быть отрицательными"},
    {"OverlapLargerThanSheet", with([](ResliceInput& i) { i.newOverlapX = "1071"; }),
     "Перекрытие должно быть меньше размера листа"},
    {"OffsetAtTheMapEdge", with([](ResliceInput& i) { i.offsetX = "2000"; }),
     "Отступ должен быть меньше полного размера карты"},
    {"OffsetBeyondTheTopEdge", with([](ResliceInput& i) { i.offsetY = "5000"; }),
     "Отступ должен быть меньше полного размера карты"},
    {"NewSheetTooLarge", with([](ResliceInput& i) { i.newSheetWidth = i.newSheetHeight = "20000"; }),
     "Размер нового листа слишком велик: не более 134217728 пикселей"},
    {"GifSheetWiderThanTheFormatAllows", with([](ResliceInput& i) { i.newSheetWidth = "65536"; }),
     "Лист GIF не может быть шире или выше 65535 пикселей"},
    {"GifSheetHigherThanTheFormatAllows", with([](ResliceInput& i) {
         // A 10-pixel width passes, so only the height breaks the GIF limit.
         i.newSheetWidth = "10";
         i.newSheetHeight = "65536";
     }),
     "Лист GIF не может быть шире или выше 65535 пикселей"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResliceRefused, ::testing::ValuesIn(kRefused), testing_support::RowName());

TEST(ReslicePass, DamagedSourceEndsTheRunKeepingEarlierSheets) {
    TempDir dir;
    ResliceParams p = params(dir.path(), 50, 40, 20, 16, 17, 13);
    writeCoordinateSet(p);
    // Source (2, 0) is first needed by new sheet (2, 0), after (0, 0) and (1, 0) are saved.
    const std::string damaged = common::SheetFileName(p.sourcePrefix, 2, 0, ".bmp");
    // Truncated to 100 bytes: the 54-byte header remains but most pixel data are gone.
    testing_support::writeFile(damaged, testing_support::readFile(damaged).substr(0, 100));
    EXPECT_THROW(runReslicePass(p), platform::vcl::FileError);
    EXPECT_TRUE(fs::exists(dir / "new_00_00.bmp"));
    EXPECT_TRUE(fs::exists(dir / "new_01_00.bmp"));
    // The run stops at the sheet that needed the damaged source, and nothing after it appears.
    EXPECT_FALSE(fs::exists(dir / "new_02_00.bmp"));

    // In GIF mode the run looks for .gif sources; only (0, 0) exists and is not a GIF, so the
    // first sheet fails with a PlatformError.
    p.gifMode = true;
    testing_support::writeFile(dir / "src_00_00.gif", "GIF89a not really");
    EXPECT_THROW(runReslicePass(p), platform::vcl::PlatformError);
}

struct OverlapCase {
    const char* name;
    // In the sources' folder, which also holds "link" to itself, "bound" with the folder mounted on
    // it, and "links" with links to the first source sheets under the first new names.
    const char* newPrefix;
    bool refused;
};

class ResliceOverlap : public ::testing::TestWithParam<OverlapCase> {};

// Only regular files, judged without following links, so the links and folders are left out; each
// is kept by name with its contents.
std::map<std::string, std::string> regularFilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (fs::is_regular_file(fs::symlink_status(entry.path()))) {
            files[entry.path().filename().string()] = testing_support::readFile(entry.path());
        }
    }
    return files;
}

TEST_P(ResliceOverlap, NewNamesOfTheSourcesAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    // Folders for the cases: sub for a spelling through "..", bound for the bind mount, links for
    // links in new names, and link pointing back at the folder itself.
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "bound");
    fs::create_directory(dir / "links");
    fs::create_directory_symlink(dir.path(), dir / "link");
    ResliceParams p = params(dir.path(), 50, 40, 20, 16, 17, 13);
    writeCoordinateSet(p);
    // Links for new sheets (0, 0), (1, 0) and (2, 2), each pointing at the existing source of the
    // same column and row.
    for (const auto& [j, i] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 2}}) {
        fs::create_symlink(common::SheetFileName("../src", j, i, ".bmp"),
                           common::SheetFileName((dir / "links" / "new").string(), j, i, ".bmp"));
    }
    // Snapshot before the run: a refusal must leave every regular file as it was.
    const std::map<std::string, std::string> before = regularFilesIn(dir.path());
    p.newPrefix = (dir / GetParam().newPrefix).string();

    // In a child with mounts of its own: 0 refused, 1 run through, 2 other error, 3 no mount.
    const int status = testing_support::runInChild([&] {
        if (!testing_support::enterPrivateMounts() ||
            ::mount(dir.path().c_str(), (dir / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return 3;
        }
        try {
            // A run that goes through writes 12 sheets: three columns, since 3 * 17 >= 50, and
            // four rows, since 3 * 13 = 39 < 40.
            return runReslicePass(p).sheetsWritten == 12 ? 1 : 2;
        } catch (const platform::vcl::Exception& e) {
            return std::string(e.what()) ==
                           "Новые листы заменили бы исходные: укажите другой префикс или папку"
                       ? 0
                       : 2;
        }
    });
    if (status == 3) {
        GTEST_SKIP() << "no private mount namespace for a bind mount";
    }
    // Refusal must come as that exact message; any other error or a full run fails the case.
    ASSERT_EQ(status, GetParam().refused ? 0 : 1);
    if (GetParam().refused) {
        EXPECT_EQ(regularFilesIn(dir.path()), before);
    }
}

// StemThatOnlyStartsLikeTheSources writes src_01_00_00.bmp and the like beside the sources without
// clashing; SRC passes only where the folder tells letter case apart.
const OverlapCase kOverlaps[] = {
    {"SamePrefix", "src", true},
    {"SameFolderSpeltAnotherWay", "sub/../src", true},
    {"SameFolderThroughALink", "link/src", true},
    {"SameFolderThroughABindMount", "bound/src", true},
    {"NewNamesLinkedToSourceSheets", "links/new", true},
    {"StemThatOnlyStartsLikeTheSources", "src_01", false},
    {"SameStemInAnotherFolder", "sub/src", false},
    {"StemInOtherCaseWhereCaseCounts", "SRC", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResliceOverlap, ::testing::ValuesIn(kOverlaps), testing_support::RowName());

// Folders that are one folder, where device and inode numbers do not tell: a bindfs view of the
// sources' folder (another device), a FAT image through FUSE (each spelling of a name its own
// inode). Mounted in a child with mounts of its own.
struct FuseViewCase {
    const char* name;
    bool fat;                 // the sources on a FAT image; else in "real", seen through "view"
    const char* sourcePrefix; // in the folder the image is mounted on, or in the test's folder
    const char* newPrefix;
    bool refused;
};

const FuseViewCase kFuseViews[] = {
    {"BindfsViewOfTheSourcesFolder", false, "real/src", "view/src", true},
    {"OtherStemInABindfsView", false, "real/src", "view/new", false},
    {"FatStemInOtherCase", true, "fat/DALMOOR0", "fat/dalmoor0", true},
    {"FatFolderInOtherCase", true, "fat/DIR/src", "fat/dir/src", true},
    {"OtherStemOnFat", true, "fat/src", "fat/new", false},
};

class ResliceFuseView : public ::testing::TestWithParam<FuseViewCase> {};

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST_P(ResliceFuseView, OneFolderIsKnownWithoutInodeNumbers) {
    const FuseViewCase& c = GetParam();
    // FUSE needs /dev/fuse to open; the descriptor is closed at once, since only its opening
    // counts.
    if (const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fuse >= 0) {
        ::close(fuse);
    } else {
        GTEST_SKIP() << "no FUSE here: /dev/fuse: " << std::strerror(errno);
    }
    TempDir dir;
    const fs::path image = dir / "sheets.img";
    const fs::path mounted = dir / (c.fat ? "fat" : "view");
    fs::create_directory(dir / "real");
    fs::create_directory(mounted);
    if (c.fat) {
        // -C makes the image file itself with the given block count; the sbin folders are added to
        // PATH for the tool.
        ASSERT_EQ(shell("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C " + image.string() + " 8192"), 0)
            << "mkfs.fat (dosfstools)";
    }
    ResliceParams p = params(dir.path(), 50, 40, 20, 16, 17, 13);
    p.sourcePrefix = (dir / c.sourcePrefix).string();
    p.newPrefix = (dir / c.newPrefix).string();

    // 0 refused, 1 run through, 2 other error, 3 no private mounts, 4 no mount, 5 sources changed.
    const int status = testing_support::runInChild([&] {
        if (!testing_support::enterPrivateMounts()) {
            return 3;
        }
        // fusefat mounts the image read-write; bindfs shows real through view, so the same files
        // appear under another device.
        const std::string mount = c.fat ? "fusefat -o rw+ " + image.string() + " " + mounted.string()
                                        : "bindfs " + (dir / "real").string() + " " + mounted.string();
        if (shell(mount) != 0) {
            return 4;
        }
        // The file system's process ends with the mount.
        struct Unmount {
            const fs::path& at;
            // MNT_DETACH unmounts even while files are still open, and it runs when the lambda
            // leaves by return or by exception.
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{mounted};
        // Sources are written after mounting, so on FAT they land in the image, and their folder,
        // e.g. fat/DIR, is made there.
        const fs::path sources = fs::path(p.sourcePrefix).parent_path();
        fs::create_directories(sources);
        writeCoordinateSet(p);
        const std::map<std::string, std::string> before = regularFilesIn(sources);
        int outcome = 2;
        try {
            outcome = runReslicePass(p).sheetsWritten == 12 ? 1 : 2;
        } catch (const platform::vcl::Exception& e) {
            if (std::string(e.what()) ==
                "Новые листы заменили бы исходные: укажите другой префикс или папку") {
                outcome = 0;
            }
        }
        // After a refusal no regular file in the sources' folder may change; after a full run new
        // files may join it, as when new sheets share that folder, but each earlier file must keep
        // its bytes.
        if (outcome == 0 && regularFilesIn(sources) != before) {
            return 5;
        }
        if (outcome == 1) {
            for (const auto& [name, bytes] : before) {
                if (testing_support::readFile(sources / name) != bytes) {
                    return 5;
                }
            }
        }
        return outcome;
    });
    if (status == 3) {
        GTEST_SKIP() << "no private mount namespace for a FUSE mount";
    }
    ASSERT_NE(status, 4) << (c.fat ? "fusefat" : "bindfs") << " did not mount";
    EXPECT_EQ(status, c.refused ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResliceFuseView, ::testing::ValuesIn(kFuseViews), testing_support::RowName());

// A link in a new sheet's place, to a source sheet's missing name or to any other file, is
// replaced by the sheet; nothing is written where it leads.
struct LinkInPlaceCase {
    const char* name;
    const char* target; // from the new sheets' folder "links"
};

const LinkInPlaceCase kLinksInPlace[] = {
    {"DanglingLinkToAMissingSourceName", "../src_02_02.bmp"},
    {"LinkToAnotherFile", "../keep.txt"},
};

class ResliceLinkInPlace : public ::testing::TestWithParam<LinkInPlaceCase> {};

TEST_P(ResliceLinkInPlace, IsReplacedNotWrittenThrough) {
    TempDir dir;
    fs::create_directory(dir / "links");
    ResliceParams p = params(dir.path(), 50, 40, 20, 16, 17, 13);
    // New sheets go to links/new; source (2, 2) is left out, so the dangling link's target names a
    // missing source sheet.
    p.newPrefix = (dir / "links" / "new").string();
    const SheetSet missing = {{2, 2}};
    writeCoordinateSet(p, missing);
    testing_support::writeFile(dir / "keep.txt", "kept");
    // The link holds the first new sheet's name before the run.
    fs::create_symlink(GetParam().target, dir / "links" / "new_00_00.bmp");

    runReslicePass(p);
    // symlink_status looks at the entry itself, which must now be a regular file; the dangling
    // target must still not exist and the other file must keep its text.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "links" / "new_00_00.bmp")));
    EXPECT_FALSE(fs::exists(dir / "src_02_02.bmp"));
    EXPECT_EQ(testing_support::readFile(dir / "keep.txt"), "kept");
    expectCoordinateSheets(p, ResliceGeometry(p), missing);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResliceLinkInPlace, ::testing::ValuesIn(kLinksInPlace),
                         testing_support::RowName());

struct WriteFailureCase {
    const char* name;
    bool gif;
    bool namedTemporaries; // as on a file system without unnamed temporary files
};

class ResliceWriteFailure : public ::testing::TestWithParam<WriteFailureCase> {
protected:
    // The named-temporaries switch is set through a static call, so it is reset after each case to
    // keep later tests out of that mode.
    void TearDown() override { platform::vcl::AtomicFile::useNamedTemporariesOnly(false); }
};

TEST_P(ResliceWriteFailure, NoSheetAfterTheFailedOneIsWritten) {
    TempDir dir;
    // Two columns and three rows; the third sheet, (0, 1), has a folder in the way.
    ResliceParams p = params(dir.path(), 50, 39, 20, 16, 25, 13);
    p.gifMode = GetParam().gif;
    platform::vcl::AtomicFile::useNamedTemporariesOnly(GetParam().namedTemporaries);
    const std::string extension = p.gifMode ? ".gif" : ".bmp";
    writeCoordinateSet(p);
    // GIF sources are made from the bitmap ones as one-colour sheets, every index 0.
    if (p.gifMode) {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const fs::path gif = fs::path(entry.path()).replace_extension(".gif");
            const Image sheet = platform::images::readBmp(entry.path());
            std::vector<std::uint8_t> indices(sheet.pixels.size(), 0);
            platform::images::writeGif(gif, sheet.width, sheet.height, indices.data(), {0x336699});
        }
    }
    // A folder under the third sheet's name makes creating it fail with "is a directory".
    fs::create_directory(dir / ("new_00_01" + extension));
    try {
        runReslicePass(p);
        FAIL() << "no error";
    } catch (const platform::vcl::FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + (dir / ("new_00_01" + extension)).string() +
                                             ": " +
                                             std::make_error_code(std::errc::is_a_directory).message());
    }
    // Every name not starting with src must be one of the two sheets saved or the blocking folder:
    // no later sheet and no temporary file.
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("src", 0) != 0) {
            written.insert(name);
        }
    }
    EXPECT_EQ(written, (std::set<std::string>{"new_00_00" + extension, "new_01_00" + extension,
                                              "new_00_01" + extension}));
    // Nothing was written into the blocking folder.
    EXPECT_TRUE(fs::is_empty(dir / ("new_00_01" + extension)));
    // The last sheet saved before the failure is whole enough for Qt to read.
    EXPECT_FALSE(readBack((dir / ("new_01_00" + extension)).string()).isNull());
}

const WriteFailureCase kWriteFailures[] = {
    {"Bmp", false, false},
    {"Gif", true, false},
    {"BmpThroughNamedTemporaries", false, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResliceWriteFailure, ::testing::ValuesIn(kWriteFailures),
                         testing_support::RowName());

TEST(ReslicePass, SheetThatCannotBeWrittenEndsTheRunWithTheError) {
    TempDir dir;
    ResliceParams p = params(dir.path(), 50, 40, 20, 16, 17, 13);
    writeCoordinateSet(p);
    // The sources stay where they are; the new sheets' folder does not exist, so creating the very
    // first sheet fails.
    p.newPrefix = (dir / "missing-folder" / "new").string();
    const std::string missing = std::make_error_code(std::errc::no_such_file_or_directory).message();
    try {
        runReslicePass(p);
        FAIL() << "no error";
    } catch (const platform::vcl::FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + p.newPrefix + "_00_00.bmp: " + missing);
    }

    // A damaged source met while the failing sheet is still being written: the sheet's error is
    // the earlier one and ends the run.
    const std::string damaged = common::SheetFileName(p.sourcePrefix, 2, 0, ".bmp");
    // A damaged source (2, 0) is now present as well, yet the expected message is still sheet (0,
    // 0)'s creation error.
    testing_support::writeFile(damaged, "BM damaged");
    try {
        runReslicePass(p);
        FAIL() << "no error";
    } catch (const platform::vcl::FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + p.newPrefix + "_00_00.bmp: " + missing);
    }
}

} // namespace
} // namespace slicer
