/*
 * Tests the GIF writer and reader against Qt and against files built directly through giflib, and
 * tests the octree quantiser. Files from writeGif are read back by Qt and by readGif. Hand-built
 * files with offset images, local tables and transparency go through decodeGif in full colour and
 * through decodeGifCompact, and each compact part is compared with the full form. Malformed files
 * must end in a vcl::PlatformError that names giflib and the file. The quantiser tests check exact
 * colours for an image with few colours, and palette size and nearest-entry mapping for many.
 */
#include "platform/images/Gif.h"
#include "platform/images/HalftonePalette.h"
#include "platform/images/Quantize.h"
#include "platform/images/tests/ImageTestData.h"
#include "platform/vcl/Errors.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <QImage>
#include <QString>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace platform::images {
namespace {

using testing_support::TempDir;

// Squared Euclidean distance over the three 8-bit channels; at most 3 * 255 * 255 = 195075, well
// inside an int.
int dist2(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {16, 8, 0}) {
        const int c = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        d += c * c;
    }
    return d;
}

TEST(Gif, WrittenFileReadsBackByQtAndByOurReader) {
    TempDir dir;
    const int width = 7;
    const int height = 5;
    std::vector<std::uint8_t> indices(width * height);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = static_cast<std::uint8_t>(i % 5);
    }
    const std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
    const auto path = dir / "sheet.gif";
    writeGif(path, width, height, indices.data(), palette);

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared, since st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    const std::string bytes = testing_support::readFile(path);
    EXPECT_EQ(bytes.substr(0, 3), "GIF");
    EXPECT_EQ(bytes[10] & 0x87, 0x82); // a global colour table of 8 entries: padded to a power of two

    const QImage qt(QString::fromStdString(path.string()), "GIF");
    ASSERT_FALSE(qt.isNull());
    ASSERT_EQ(qt.width(), width);
    ASSERT_EQ(qt.height(), height);
    const Image ours = readGif(path);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t want = palette[indices[static_cast<std::size_t>(y * width + x)]];
            EXPECT_EQ(qt.pixel(x, y) & 0xFFFFFF, want);
            EXPECT_EQ(ours.at(x, y), want);
        }
    }
}

// Writes a GIF by hand through giflib: a 4 x 3 screen with a red background, a first image of 2 x 2
// at (1, 1) whose index 2 is transparent, and a second image that must not show.
void writeComposedGif(const std::filesystem::path& path, bool interlaced) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    // Index 0, red, is the background, 1 is blue, 2 is green and made transparent, and 3 is a dark
    // grey.
    GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {9, 9, 9}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Marks the file GIF89a, the version that defines the graphics control extension written
    // below.
    EGifSetGifVersion(gif, true);
    // The screen is 4 x 3 with colour resolution 2, background index 0 and the four-colour global
    // table.
    ASSERT_NE(EGifPutScreenDesc(gif, 4, 3, 2, 0, map), GIF_ERROR);
    GifByteType control[4] = {1, 0, 0, 2}; // transparent flag, delay, index 2
    ASSERT_NE(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_ERROR);
    // The first image covers x 1 to 2 and y 1 to 2. Its transparent index 2 sits at (2, 1), so the
    // red background shows there in the expected pixels.
    ASSERT_NE(EGifPutImageDesc(gif, 1, 1, 2, 2, interlaced, nullptr), GIF_ERROR);
    GifPixelType rows[2][2] = {{1, 2}, {3, 1}};
    ASSERT_NE(EGifPutLine(gif, rows[0], 2), GIF_ERROR);
    ASSERT_NE(EGifPutLine(gif, rows[1], 2), GIF_ERROR);
    // A full-screen second image of index 3; a reader that drew it would turn every pixel grey.
    ASSERT_NE(EGifPutImageDesc(gif, 0, 0, 4, 3, false, nullptr), GIF_ERROR);
    GifPixelType other[4] = {3, 3, 3, 3};
    for (int y = 0; y < 3; ++y) {
        ASSERT_NE(EGifPutLine(gif, other, 4), GIF_ERROR);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

TEST(Gif, FirstImageIsDrawnOnTheFullScreenWithBackgroundAndTransparency) {
    // Interlaced storage reorders the rows in the file, but the decoded rows must come out the
    // same.
    for (const bool interlaced : {false, true}) {
        TempDir dir;
        writeComposedGif(dir / "frames.gif", interlaced);
        const Image image = readGif(dir / "frames.gif");
        ASSERT_EQ(image.width, 4);
        ASSERT_EQ(image.height, 3);
        const std::vector<std::uint32_t> want = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, //
                                                 0xFF0000, 0x0000FF, 0xFF0000, 0xFF0000, //
                                                 0xFF0000, 0x090909, 0x0000FF, 0xFF0000};
        EXPECT_EQ(image.pixels, want) << "interlaced " << interlaced;
        const std::string bytes = testing_support::readFile(dir / "frames.gif");
        // Parts three wide and one or two rows high, decoded from the bytes in memory, must match
        // the first rows of the full screen.
        for (const int rows : {1, 2}) {
            const CompactImage part = decodeGifCompact(bytes, "frames.gif", 3, rows);
            ASSERT_EQ(part.width, 3);
            ASSERT_EQ(part.height, rows);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < 3; ++x) {
                    EXPECT_EQ(part.at(x, y), want[static_cast<std::size_t>(y * 4 + x)])
                        << x << ", " << y << " interlaced " << interlaced;
                }
            }
        }
    }
}

// A GIF of one image written through giflib: a screen with a global table and a background
// index, an image at a place of the screen with its own table or none, and a transparent index.
struct HandGif {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<std::uint32_t> global{}; // empty: none
    int background = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> local{}; // empty: none
    // -1 writes no graphics control extension.
    int transparent = -1;
    // Gives the index for pixel (x, y), counted from the image's own top-left corner.
    std::function<std::uint8_t(int, int)> index{};
};

// Writes through a file in a TempDir and returns its bytes. EXPECT is used instead of ASSERT
// because gtest's fatal assertions only work in functions returning void.
std::string handGifBytes(const HandGif& g) {
    TempDir dir;
    const auto path = dir / "hand.gif";
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    EXPECT_NE(gif, nullptr);
    const auto makeMap = [](const std::vector<std::uint32_t>& colours) -> ColorMapObject* {
        if (colours.empty()) {
            return nullptr;
        }
        std::vector<GifColorType> entries;
        for (const std::uint32_t c : colours) {
            entries.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                               static_cast<GifByteType>(c)});
        }
        // giflib takes only tables of a power of two entries.
        ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
        EXPECT_NE(map, nullptr);
        return map;
    };
    ColorMapObject* global = makeMap(g.global);
    ColorMapObject* local = makeMap(g.local);
    EGifSetGifVersion(gif, true);
    EXPECT_NE(EGifPutScreenDesc(gif, g.screenWidth, g.screenHeight, 8, g.background, global), GIF_ERROR);
    if (g.transparent >= 0) {
        GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(g.transparent)};
        EXPECT_NE(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_ERROR);
    }
    EXPECT_NE(EGifPutImageDesc(gif, g.left, g.top, g.width, g.height, false, local), GIF_ERROR);
    std::vector<GifPixelType> line(static_cast<std::size_t>(g.width));
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            line[static_cast<std::size_t>(x)] = g.index(x, y);
        }
        EXPECT_NE(EGifPutLine(gif, line.data(), g.width), GIF_ERROR);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return testing_support::readFile(path);
}

// Grey i repeats first + i in all three channels, so greys(8, 10) runs from 0x0A0A0A to 0x111111;
// the result is masked to 24 bits.
std::vector<std::uint32_t> greys(int count, std::uint32_t first) {
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < count; ++i) {
        colours.push_back((first + static_cast<std::uint32_t>(i)) * 0x010101 & 0xFFFFFF);
    }
    return colours;
}

// indexed tells whether the compact form is expected to keep one byte a pixel.
struct CompactCase {
    const char* name;
    HandGif gif;
    bool indexed;
};

// CoveringImage uses indices 0 to 14 of 16 greys over the whole screen. BackgroundInAnUnusedEntry
// draws x + y, at most 3, from an 8-entry local table, leaving entries 4 to 7 free for the
// background 0xABCDEF. In the last case x + 16 * y reaches all 256 local greys, and the background
// 0xFF00FF surrounds them, one colour more than a byte index can address.
const CompactCase kCompactCases[] = {
    {"CoveringImage",
     {.screenWidth = 5,
      .screenHeight = 3,
      .global = greys(16, 0),
      .width = 5,
      .height = 3,
      .index = [](int x, int y) { return static_cast<std::uint8_t>(x + 5 * y); }},
     true},
    // The background shows through the transparent index and around the image.
    {"TransparencyAroundAndInside",
     {.screenWidth = 6,
      .screenHeight = 5,
      .global = {0xFF0000, 0x00FF00, 0x0000FF, 0x090909},
      .background = 0,
      .left = 1,
      .top = 2,
      .width = 3,
      .height = 2,
      .transparent = 2,
      .index = [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 4); }},
     true},
    // The image's own table lacks the background colour: an index no pixel uses takes it.
    {"BackgroundInAnUnusedEntry",
     {.screenWidth = 7,
      .screenHeight = 4,
      .global = {0x123456, 0xABCDEF},
      .background = 1,
      .left = 2,
      .top = 1,
      .width = 3,
      .height = 2,
      .local = greys(8, 10),
      .index = [](int x, int y) { return static_cast<std::uint8_t>(x + y); }},
     true},
    // Nothing of the image on the canvas: all background.
    {"ImageBesideTheCanvas",
     {.screenWidth = 4,
      .screenHeight = 3,
      .global = {0x123456, 0xABCDEF},
      .background = 1,
      .left = 6,
      .width = 2,
      .height = 2,
      .index = [](int, int) { return std::uint8_t{0}; }},
     true},
    // Every entry of a full table in use and the background none of them: 257 colours.
    {"TwoHundredFiftySeventhColour",
     {.screenWidth = 20,
      .screenHeight = 18,
      .global = {0xFF00FF, 0x00FF00},
      .background = 0,
      .left = 2,
      .top = 1,
      .width = 16,
      .height = 16,
      .local = greys(256, 0),
      .index = [](int x, int y) { return static_cast<std::uint8_t>(x + 16 * y); }},
     false},
};

class GifCompact : public ::testing::TestWithParam<CompactCase> {};

TEST_P(GifCompact, ShowsWhatTheFullColourFormShows) {
    const std::string bytes = handGifBytes(GetParam().gif);
    const Image direct = decodeGif(bytes, "hand.gif");
    const CompactImage compact = decodeGifCompact(bytes, "hand.gif");
    EXPECT_EQ(compact.indexed(), GetParam().indexed);
    // The whole compact canvas must equal the full-colour decode pixel by pixel.
    expectTopLeftPart(compact, direct, direct.width, direct.height);
}

// A part cut from the canvas: through the image, beside it, and larger than the canvas.
TEST_P(GifCompact, PartShowsTheTopLeftOfTheFullColourForm) {
    const std::string bytes = handGifBytes(GetParam().gif);
    const Image direct = decodeGif(bytes, "hand.gif");
    // {1, 1} and {2, 1} lie in the background wherever the image is offset, one short of the
    // canvas drops its last row and column, and {100, 2} is wider than any canvas here.
    const std::pair<int, int> parts[] = {
        {1, 1}, {2, 1}, {3, 2}, {direct.width - 1, direct.height - 1}, {100, 2}};
    for (const auto& [width, height] : parts) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        expectTopLeftPart(decodeGifCompact(bytes, "hand.gif", width, height), direct, width, height);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, GifCompact, ::testing::ValuesIn(kCompactCases), testing_support::RowName());

// Rows below the kept part are not decoded: a file cut short after them still gives the part.
TEST(Gif, PartDecodesNoRowBelowIt) {
    constexpr int kSize = 64;
    const std::vector<std::uint8_t> indices = noiseIndices(kSize * kSize, 12345);
    const std::vector<std::uint32_t> palette = greys(256, 0);
    const std::string whole = encodeGif(kSize, kSize, indices.data(), palette, "noise.gif");
    const std::string cut = whole.substr(0, whole.size() / 2);
    // The full decode of the cut bytes must fail, while the 40 x 8 part, which needs only the
    // first eight rows, must still decode.
    EXPECT_THROW(decodeGifCompact(cut, "noise.gif"), vcl::PlatformError);
    const CompactImage part = decodeGifCompact(cut, "noise.gif", 40, 8);
    ASSERT_EQ(part.width, 40);
    ASSERT_EQ(part.height, 8);
    ASSERT_TRUE(part.indexed());
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Noise indices are row-major, so part pixel (x, y) is index y * 64 + x of the source.
            EXPECT_EQ(part.at(x, y), palette[indices[static_cast<std::size_t>(y * kSize + x)]])
                << x << ", " << y;
        }
    }
}

struct BadCase {
    const char* name;
    std::string bytes;
};

class GifMalformed : public ::testing::TestWithParam<BadCase> {};

// A 64 x 64 image of 16 colours from a fixed seed, so every case starts from the same bytes, with
// a global table of exactly 16 entries.
std::string validGif() {
    TempDir dir;
    std::vector<std::uint8_t> indices(64 * 64);
    std::mt19937 random(3);
    for (auto& i : indices) {
        i = static_cast<std::uint8_t>(random() % 16);
    }
    std::vector<std::uint32_t> palette(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        palette[i] = i * 0x0F0F0F;
    }
    writeGif(dir / "v.gif", 64, 64, indices.data(), palette);
    return testing_support::readFile(dir / "v.gif");
}

// Logical screen 65535 x 65535: far above the pixel limit.
std::string hugeScreen() {
    std::string b = validGif();
    // Bytes 6 to 9 hold the screen width and height, each little-endian 16-bit.
    b[6] = b[7] = b[8] = b[9] = '\xFF';
    return b;
}

// HeaderOnly keeps the 6-byte signature and the 7-byte screen descriptor. NoImage keeps those and
// the 16 three-byte table entries, then ends with the trailer ';' before any image.
const BadCase kBad[] = {
    {"Empty", ""},
    {"NotAGif", std::string("BM") + std::string(100, '\0')},
    {"HeaderOnly", validGif().substr(0, 13)},
    {"TruncatedPixels", validGif().substr(0, validGif().size() / 2)},
    {"HugeScreen", hugeScreen()},
    {"NoImage", validGif().substr(0, 13 + 3 * 16) + ";"},
};

// The bytes go through a file so that readGif is tested; its error must come from giflib and name
// the file.
TEST_P(GifMalformed, EndsInAClearError) {
    TempDir dir;
    testing_support::writeFile(dir / "bad.gif", GetParam().bytes);
    try {
        readGif(dir / "bad.gif");
        FAIL() << "no error";
    } catch (const vcl::PlatformError& e) {
        EXPECT_EQ(e.library(), "giflib");
        EXPECT_NE(std::string(e.what()).find("bad.gif"), std::string::npos) << e.what();
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, GifMalformed, ::testing::ValuesIn(kBad), testing_support::RowName());

TEST(Gif, MissingFileAndBadTargetFail) {
    TempDir dir;
    EXPECT_THROW(readGif(dir / "none.gif"), vcl::FileError);
    const std::uint8_t pixel = 0;
    EXPECT_THROW(writeGif(dir / "no-folder" / "x.gif", 1, 1, &pixel, {0xFFFFFF}), vcl::FileCreateError);
    // An empty palette must also end the write in FileCreateError.
    EXPECT_THROW(writeGif(dir / "x.gif", 1, 1, &pixel, {}), vcl::FileCreateError);
}

TEST(Quantize, FewColoursAreKeptExactly) {
    // 300 pixels in three bands of 100, one band per colour.
    Image image(30, 10);
    const std::uint32_t colours[3] = {0x102030, 0xFFFFFF, 0x00FF00};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = colours[i / 100];
    }
    const Quantized q = quantizeOctree(image);
    ASSERT_EQ(q.palette.size(), 3u);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Each pixel's index must lead back to exactly its own colour.
        ASSERT_EQ(q.palette[q.indices[i]], image.pixels[i]);
    }
}

TEST(Quantize, ManyColoursGetAtMostTheLimitAndEveryPixelItsNearestEntry) {
    // 51200 random 24-bit pixels from a fixed seed, so the result repeats from run to run.
    Image image(256, 200);
    std::mt19937 random(11);
    for (auto& px : image.pixels) {
        px = random() & 0xFFFFFF;
    }
    for (const int limit : {256, 16, 2}) {
        const Quantized q = quantizeOctree(image, limit);
        ASSERT_LE(q.palette.size(), static_cast<std::size_t>(limit));
        // The palette must hold at least half the limit, so a quantiser that returned far too few
        // colours fails.
        ASSERT_GE(q.palette.size(), static_cast<std::size_t>(limit) / 2);
        // Every 37th pixel is checked against all entries: none may lie strictly nearer than the
        // chosen one, and ties pass.
        for (std::size_t i = 0; i < image.pixels.size(); i += 37) {
            const int got = dist2(q.palette[q.indices[i]], image.pixels[i]);
            for (const std::uint32_t entry : q.palette) {
                ASSERT_LE(got, dist2(entry, image.pixels[i])) << "limit " << limit << " pixel " << i;
            }
        }
    }
}

} // namespace
} // namespace platform::images
