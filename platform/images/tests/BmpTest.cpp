/*
 * Tests the bitmap writer and readers against Qt's own BMP decoder and against files built byte by
 * byte, and checks that the shared readers refuse non-regular files and pick a decoder by content.
 * Written files are read back both by Qt and by readBmp. Crafted files go through decodeBmp for
 * the whole image and decodeBmpCompact for top-left parts, which expectCompactParts compares with
 * the whole decode. Parameterised suites cover each pixel depth, each run-length layout and each
 * malformed file, the last expecting vcl::FileError. Each test writes its files into its own
 * TempDir, so tests share no files.
 */
#include "platform/images/Bmp.h"
#include "platform/images/Gif.h"
#include "platform/images/HalftonePalette.h"
#include "platform/images/ImageFile.h"
#include "platform/images/tests/ImageTestData.h"
#include "platform/vcl/Errors.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace platform::images {
namespace {

using testing_support::TempDir;

// Names the BMP format explicitly rather than letting Qt pick one. A null image is recorded as a
// failure with its path but still returned, so the caller's checks run on it.
QImage readWithQt(const std::filesystem::path& path) {
    QImage image(QString::fromStdString(path.string()), "BMP");
    EXPECT_FALSE(image.isNull()) << path;
    return image;
}

// Masks off the alpha byte that QRgb holds in its top eight bits, leaving 0x00RRGGBB to compare
// with this library's pixels.
std::uint32_t qtRgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// A 5 x 3 test card: distinct colours, so a flipped row or a shifted column shows.
Image testCard() {
    // Entry i of the list lands at x = i % 5, y = i / 5, so each row is five consecutive entries.
    Image image(5, 3);
    const std::uint32_t colours[15] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x123456,
                                       0x000000, 0xFFFFFF, 0x808080, 0x336699, 0xCC9966,
                                       0x0A0B0C, 0xF0E0D0, 0x7F7F7F, 0x010203, 0xFEDCBA};
    for (int i = 0; i < 15; ++i) {
        image.pixels[static_cast<std::size_t>(i)] = colours[i];
    }
    return image;
}

TEST(Bmp, EightBitWithPaletteReadsBackByQtAndByOurReader) {
    TempDir dir;
    const int width = 5;
    const int height = 3;
    // Row-major, top row first, mixing low, high and scattered halftone entries so that a reader
    // using the wrong table slot shows.
    const std::vector<std::uint8_t> indices = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 246, 250, 255, 225, 7};
    writeBmp8(dir / "tile.bmp", width, height, indices.data(), halftonePalette());

    const QImage qt = readWithQt(dir / "tile.bmp");
    // The file must come back indexed with all 256 table entries, which lets both the table and
    // each stored index be checked rather than only the resulting colours.
    ASSERT_EQ(qt.format(), QImage::Format_Indexed8);
    ASSERT_EQ(qt.colorTable().size(), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(qt.colorTable()[i] & 0xFFFFFF, halftonePalette()[static_cast<std::size_t>(i)]) << i;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(qt.pixelIndex(x, y), indices[static_cast<std::size_t>(y * width + x)]) << x << "," << y;
        }
    }
    const Image ours = readBmp(dir / "tile.bmp");
    ASSERT_EQ(ours.width, width);
    // (4, 2) is entry 2 * 5 + 4 = 14 of indices, which holds 7; (0, 2) is entry 10, which holds
    // 246.
    EXPECT_EQ(ours.at(4, 2), halftonePalette()[7]);
    EXPECT_EQ(ours.at(0, 2), halftonePalette()[246]);
}

// qtDepth is the depth Qt reports after reading, not the depth stored in the file.
struct DepthCase {
    const char* name;
    PixelFormat format;
    int qtDepth;
};

class BmpDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BmpDepth, WritesTheFormatAndReadsBack) {
    TempDir dir;
    const Image card = testCard();
    writeBmp(dir / "card.bmp", card, GetParam().format);

    Image expected = card;
    // Lossy depths cannot hold every card colour, so the expected pixels are the card passed
    // through reduceToFormat for the same format.
    reduceToFormat(expected.pixels.data(), expected.pixels.size(), GetParam().format);
    const std::string bytes = testing_support::readFile(dir / "card.bmp");
    // Byte 28 of a bitmap file is the bits-per-pixel field of the 40-byte info header, which
    // follows the 14-byte file header.
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), bitsPerPixel(GetParam().format));

    const QImage qt = readWithQt(dir / "card.bmp");
    EXPECT_EQ(qt.depth(), GetParam().qtDepth);
    const Image ours = readBmp(dir / "card.bmp");
    for (int y = 0; y < card.height; ++y) {
        for (int x = 0; x < card.width; ++x) {
            const std::uint32_t want = expected.at(x, y);
            EXPECT_EQ(ours.at(x, y), want) << x << "," << y;
            if (GetParam().format == PixelFormat::Bits16) {
                // Readers differ in how they widen 5 and 6 bits; the kept bits must agree.
                EXPECT_EQ(toRgb565(qtRgb(qt, x, y)), toRgb565(want)) << x << "," << y;
            } else {
                EXPECT_EQ(qtRgb(qt, x, y), want) << x << "," << y;
            }
        }
    }
}

// Qt reports 32 for all three direct-colour depths and 8 only for the palette depth.
const DepthCase kDepths[] = {
    {"Bits32", PixelFormat::Bits32, 32},
    {"Bits24", PixelFormat::Bits24, 32},
    {"Bits16", PixelFormat::Bits16, 32},
    {"Bits8", PixelFormat::Bits8, 8},
};
INSTANTIATE_TEST_SUITE_P(Cases, BmpDepth, ::testing::ValuesIn(kDepths), testing_support::RowName());

TEST(Bmp, SixteenBitFileCarriesTheFiveSixFiveMasks) {
    TempDir dir;
    writeBmp(dir / "card.bmp", testCard(), PixelFormat::Bits16);
    const std::string b = testing_support::readFile(dir / "card.bmp");
    // Offset 30 is the compression field, where 3 marks bit-field masks stored after the header.
    EXPECT_EQ(b.substr(30, 4), std::string("\x03\0\0\0", 4));
    // The three masks at offset 54, little-endian, are 0xF800 red, 0x07E0 green and 0x001F blue.
    EXPECT_EQ(b.substr(54, 12), std::string("\x00\xF8\0\0\xE0\x07\0\0\x1F\0\0\0", 12));
}

// Builds a bitmap file by hand: header fields, optional colour table or masks, raw rows.
std::string craft(int width, int height, int bits, std::uint32_t compression, const std::string& tables,
                  const std::string& rows) {
    // Every bitmap header field is stored little-endian.
    auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    auto u16 = [](std::uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    // The file header and info header take 14 + 40 = 54 bytes, and pixel data starts right after
    // the table or masks.
    const std::uint32_t offset = 54 + static_cast<std::uint32_t>(tables.size());
    // Fields in order: signature, file size, reserved, data offset, header size, width, height
    // (negative for top-down), planes, bit count, compression, image size, two resolutions,
    // colours used, colours important. Colours used is tables.size() / 4 at palette depths, so
    // kTwoColours gives 2, and 0 at higher depths, where tables holds masks instead.
    return "BM" + u32(offset + static_cast<std::uint32_t>(rows.size())) + u32(0) + u32(offset) + u32(40) +
           u32(static_cast<std::uint32_t>(width)) + u32(static_cast<std::uint32_t>(height)) + u16(1) +
           u16(static_cast<std::uint32_t>(bits)) + u32(compression) + u32(0) + u32(0) + u32(0) +
           u32(bits <= 8 ? static_cast<std::uint32_t>(tables.size() / 4) : 0) + u32(0) + tables + rows;
}

// Each int is cut to its low byte, so callers pass values from 0 to 255.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

struct ReadCase {
    const char* name;
    std::string file;
    std::vector<std::uint32_t> topDownPixels; // width 2, height 2
};

class BmpRead : public ::testing::TestWithParam<ReadCase> {};

// Every part of a bitmap, whole or cut, in the compact form; palette depths at one byte a pixel.
void expectCompactParts(const std::string& file, const std::string& name) {
    const Image whole = decodeBmp(file, name);
    // A bit count of 8 or less means a colour table, so the compact form must then be indexed with
    // a full 256-entry palette.
    const bool palette = static_cast<unsigned char>(file[28]) <= 8;
    // The sizes cover single pixels, one column fewer than the image (1 for these 2-wide cases)
    // and a part far larger than the image.
    for (const auto& [width, height] :
         {std::pair{1, 1}, {1, 2}, {2, 1}, {whole.width - 1, 2}, {1000, 1000}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const CompactImage part = decodeBmpCompact(file, name, width, height);
        EXPECT_EQ(part.indexed(), palette);
        if (palette) {
            EXPECT_EQ(part.palette.size(), 256u);
        }
        expectTopLeftPart(part, whole, width, height);
    }
}

// The full decode is checked against the listed pixels, and the compact form against the full
// decode.
TEST_P(BmpRead, DecodesTheDepth) {
    const Image image = decodeBmp(GetParam().file, GetParam().name);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, GetParam().topDownPixels);
    expectCompactParts(GetParam().file, GetParam().name);
}

// Table entries are stored blue, green, red, reserved, so index 0 is red and index 1 blue.
const std::string kTwoColours = bytes({0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0}); // red, blue

// Stored rows are padded to four bytes, so 24-bit rows of 6 bytes take 8. Bytes run blue, green,
// red, so 1, 2, 3 reads 0x030201, and the 32-bit fourth byte is ignored. In the 5-6-5 case the
// grey 0x8410 has fields 16, 32, 16. The expected value repeats their top bits: 16 << 3 | 16 >> 2
// = 0x84 and 32 << 2 | 32 >> 4 = 0x82, hence 0x848284.
const ReadCase kReads[] = {
    // Bottom row first: bottom = red blue, top = blue red.
    {"OneBit",
     craft(2, 2, 1, 0, kTwoColours, bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0})),
     {0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF}},
    {"FourBit",
     craft(2, 2, 4, 0, kTwoColours, bytes({0x01, 0, 0, 0, 0x10, 0, 0, 0})),
     {0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF}},
    {"EightBitTopDown",
     craft(2, -2, 8, 0, kTwoColours, bytes({0, 1, 0, 0, 1, 0, 0, 0})),
     {0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000}},
    // 5-5-5 without masks: 0x7C00 red, 0x001F blue, 0x03E0 green, 0x7FFF white.
    {"SixteenFiveFiveFive",
     craft(2, 2, 16, 0, "", bytes({0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03, 0xFF, 0x7F})),
     {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF}},
    {"SixteenFiveSixFive",
     craft(2, 2, 16, 3, bytes({0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}),
           bytes({0x00, 0xF8, 0x1F, 0x00, 0xE0, 0x07, 0x10, 0x84})),
     {0x00FF00, 0x848284, 0xFF0000, 0x0000FF}},
    {"TwentyFourPadded",
     craft(2, 2, 24, 0, "", bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0})),
     {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
    {"ThirtyTwo",
     craft(2, 2, 32, 0, "", bytes({1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99})),
     {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
};
INSTANTIATE_TEST_SUITE_P(Cases, BmpRead, ::testing::ValuesIn(kReads), testing_support::RowName());

struct BadCase {
    const char* name;
    std::string file;
};

class BmpMalformed : public ::testing::TestWithParam<BadCase> {};

// Both the full and the compact decoder must refuse each file, the compact one even when it keeps
// only one pixel.
TEST_P(BmpMalformed, EndsInAClearError) {
    EXPECT_THROW(decodeBmp(GetParam().file, GetParam().name), vcl::FileError);
    EXPECT_THROW(decodeBmpCompact(GetParam().file, GetParam().name, 1, 1), vcl::FileError);
}

// A valid 2 x 2 24-bit file with two rows of 6 pixel bytes, each padded to 8; the truncation cases
// cut it short.
const std::string kGood24 = craft(2, 2, 24, 0, "", std::string(16, '\x10'));

// HugeDimensions claims 100000 x 100000 over 16 bytes of rows. RunLengthWithNothingButEndsOfLine
// is eight end-of-line codes for two rows and no end of bitmap. TruncatedColourTable keeps the 54
// header bytes of an 8-bit file with no table and adds ten bytes where the table belongs.
// GappyMasks gives a red mask of 0xF00F, whose set bits are not contiguous.
const BadCase kBad[] = {
    {"Empty", ""},
    {"NotABitmap", "GIF89a" + std::string(60, '\0')},
    {"TruncatedHeader", kGood24.substr(0, 30)},
    {"TruncatedRows", kGood24.substr(0, kGood24.size() - 3)},
    {"HugeDimensions", craft(100000, 100000, 24, 0, "", std::string(16, '\0'))},
    {"ZeroWidth", craft(0, 2, 24, 0, "", "")},
    {"OddBitsPerPixel", craft(2, 2, 7, 0, "", std::string(16, '\0'))},
    {"RunLengthWithNothingButEndsOfLine", craft(2, 2, 8, 1, kTwoColours, std::string(16, '\0'))},
    {"TruncatedColourTable", craft(2, 2, 8, 0, "", "").substr(0, 54) + std::string(10, '\0')},
    {"GappyMasks",
     craft(2, 2, 16, 3, bytes({0x0F, 0xF0, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}), std::string(8, '\0'))},
};
INSTANTIATE_TEST_SUITE_P(Cases, BmpMalformed, ::testing::ValuesIn(kBad), testing_support::RowName());

// Sixteen distinct colours, so that every index of a run-length case shows in its pixel.
std::string sixteenColours() {
    std::string table;
    for (int i = 0; i < 16; ++i) {
        // Entry i is stored blue i * 16, green 255 - i * 16, red i * 5 + 1, so all sixteen differ.
        table += bytes({i * 16, 255 - i * 16, i * 5 + 1, 0});
    }
    return table;
}

// Rebuilds entry i of sixteenColours as 0x00RRGGBB: for i = 1, red 6, green 239 and blue 16 give
// 0x06EF10.
std::uint32_t sixteenColour(int i) {
    return static_cast<std::uint32_t>(i * 5 + 1) << 16 | static_cast<std::uint32_t>(255 - i * 16) << 8 |
           static_cast<std::uint32_t>(i * 16);
}

struct RunLengthCase {
    const char* name;
    int width, height, bits;
    std::string stream;
    std::vector<int> topDownIndices; // -1: skipped by the stream, index 0
};

class BmpRunLength : public ::testing::TestWithParam<RunLengthCase> {};

TEST_P(BmpRunLength, DecodesLikeQt) {
    const RunLengthCase& c = GetParam();
    // Compression 1 is 8-bit run-length and 2 is 4-bit run-length, picked from the bit count.
    const std::string file =
        craft(c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, sixteenColours(), c.stream);
    const Image image = decodeBmp(file, c.name);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    // Qt decodes the same bytes from memory and serves as the reference.
    const QImage qt =
        QImage::fromData(reinterpret_cast<const uchar*>(file.data()), static_cast<int>(file.size()), "BMP");
    ASSERT_FALSE(qt.isNull());
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int index = c.topDownIndices[static_cast<std::size_t>(y * c.width + x)];
            // max turns -1 into 0, so pixels the stream skips are compared with entry 0.
            EXPECT_EQ(image.at(x, y), sixteenColour(std::max(index, 0))) << x << "," << y;
            // Qt leaves skipped pixels as they were allocated.
            if (index >= 0) {
                EXPECT_EQ(qtRgb(qt, x, y), sixteenColour(index)) << "Qt " << x << "," << y;
            }
        }
    }
    expectCompactParts(file, c.name);
}

// Concatenates the groups; grouping is only for readability, so a group holds a code together with
// its data bytes.
std::string stream(std::initializer_list<std::initializer_list<int>> codes) {
    std::string s;
    for (const auto& code : codes) {
        s += bytes(code);
    }
    return s;
}

// In the delta case, 1, 9 paints the bottom row's first pixel, 0, 2, 2, 1 moves to x 3 one row up,
// where 1, 5 paints, and the end of line starts the next row up, where 2, 7 paints. In the padding
// case a 3-pixel row is padded to 4 bytes, so runs of 2 and 2 fill it. In the odd-width 4-bit
// case, 5 pixels take three bytes padded to four, and the deltas place runs at x 1 to 3 of the
// bottom row and x 4 of the top.
const RunLengthCase kRunLength[] = {
    // Bottom row: a run of 1, then an absolute run of three with its pad byte; top row the other
    // way round.
    {"EightBitRunsAndAbsoluteRuns",
     5,
     2,
     8,
     stream({{2, 1}, {0, 3, 2, 3, 4, 0}, {0, 0}, {0, 3, 5, 6, 7, 0}, {2, 8}, {0, 0}, {0, 1}}),
     {5, 6, 7, 8, 8, 1, 1, 2, 3, 4}},
    // A delta skips right and up; an end of line leaves the rest of its row at index 0, and so
    // does the end of the bitmap for the rows above.
    {"EightBitDeltaAndEarlyEnds",
     4,
     4,
     8,
     stream({{1, 9}, {0, 2, 2, 1}, {1, 5}, {0, 0}, {2, 7}, {0, 1}}),
     {-1, -1, -1, -1, 7, 7, -1, -1, -1, -1, -1, 5, 9, -1, -1, -1}},
    // Runs alternate high and low nibble; absolute runs of five and three indices take three and
    // two bytes, the first padded to a 16-bit boundary.
    {"FourBitNibbleRuns",
     8,
     2,
     4,
     stream({{5, 0x12}, {3, 0xCD}, {0, 0}, {0, 5, 0x34, 0x56, 0x70, 0}, {0, 3, 0x89, 0xA0}, {0, 1}}),
     {3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 1, 2, 1, 12, 13, 12}},
    // Rows encoded with their padding, as ImageMagick writes them: the padding's pixels are dropped.
    {"EightBitRowsRunningIntoThePadding",
     3,
     2,
     8,
     stream({{2, 1}, {2, 2}, {0, 0}, {0, 4, 3, 4, 5, 6}, {0, 1}}),
     {3, 4, 5, 1, 1, 2}},
    {"FourBitOddWidthWithDelta",
     5,
     2,
     4,
     stream({{0, 2, 1, 0}, {3, 0xAB}, {0, 2, 0, 1}, {1, 0xF0}, {0, 1}}),
     {-1, -1, -1, -1, 15, -1, 10, 11, 10, -1}},
};
INSTANTIATE_TEST_SUITE_P(Cases, BmpRunLength, ::testing::ValuesIn(kRunLength), testing_support::RowName());

class BmpRunLengthMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(BmpRunLengthMalformed, EndsInAClearError) {
    // The stream is checked whole even where only a part of the bitmap is kept.
    const std::function<void()> decoders[] = {
        [] { decodeBmp(GetParam().file, GetParam().name); },
        [] { decodeBmpCompact(GetParam().file, GetParam().name, 1, 1); }};
    for (const auto& decode : decoders) {
        try {
            decode();
            ADD_FAILURE() << "no error";
        } catch (const vcl::FileError& e) {
            // The message must contain this wording, not merely come as some FileError.
            EXPECT_NE(std::string(e.what()).find("Bitmap image is not valid"), std::string::npos) << e.what();
        }
    }
}

// Four by two pixels unless the name says otherwise: rows of 4 pixels at 8 bits, 8 at 4 bits
// with their padding.
std::string rle8(const std::string& s) {
    return craft(4, 2, 8, 1, sixteenColours(), s);
}
std::string rle4(const std::string& s) {
    return craft(4, 2, 4, 2, sixteenColours(), s);
}

// rle8 rows are exactly four bytes, so 5, 1 is the shortest run past the row.
// RunPastTheRowAfterADelta moves to x 3 and then paints two. RunAboveTheTopRow and
// EndOfLineAboveTheTopRow act after two ends of line have passed both rows.
// LargestDeltaFromTheLastPixel moves 255 right and up from x 3 of the top row.
// AbsoluteRunWithoutItsPad stops before the pad byte an odd count needs. The four-bit cases exceed
// the eight nibbles a padded row holds, 5 + 4 = 9 in the absolute run, or end after two of the
// three bytes five nibbles need.
const BadCase kBadRunLength[] = {
    {"RunPastTheRow", rle8(stream({{5, 1}, {0, 1}}))},
    {"RunPastTheRowAfterADelta", rle8(stream({{0, 2, 3, 0}, {2, 1}, {0, 1}}))},
    {"AbsoluteRunPastTheRow", rle8(stream({{2, 1}, {0, 3, 1, 2, 3, 0}, {0, 1}}))},
    {"RunAboveTheTopRow", rle8(stream({{0, 0}, {0, 0}, {1, 1}, {0, 1}}))},
    {"EndOfLineAboveTheTopRow", rle8(stream({{0, 0}, {0, 0}, {0, 0}, {0, 1}}))},
    {"DeltaAboveTheTopRow", rle8(stream({{0, 2, 0, 2}, {0, 1}}))},
    {"DeltaPastTheRow", rle8(stream({{1, 1}, {0, 2, 4, 0}, {0, 1}}))},
    {"LargestDeltaFromTheLastPixel", rle8(stream({{0, 0}, {3, 1}, {0, 2, 255, 255}, {0, 1}}))},
    {"TruncatedRun", rle8(stream({{4, 1}, {0, 0}, {2}}))},
    {"TruncatedDelta", rle8(stream({{0, 2, 1}}))},
    {"TruncatedAbsoluteRun", rle8(stream({{0, 4, 1, 2}}))},
    {"AbsoluteRunWithoutItsPad", rle8(stream({{0, 3, 1, 2, 3}}))},
    {"NoEndOfBitmap", rle8(stream({{4, 1}, {0, 0}, {4, 2}, {0, 0}}))},
    {"EmptyStream", rle8("")},
    {"RunPastThePaddedRow", craft(3, 1, 8, 1, sixteenColours(), stream({{3, 1}, {2, 1}, {0, 1}}))},
    {"FourBitRunPastThePaddedRow", rle4(stream({{9, 0x11}, {0, 1}}))},
    {"FourBitAbsoluteRunPastThePaddedRow", rle4(stream({{5, 0x11}, {0, 4, 0x12, 0x34}, {0, 1}}))},
    {"FourBitTruncatedAbsoluteRun", rle4(stream({{0, 5, 0x12, 0x34}}))},
    {"TopDown", craft(4, -2, 8, 1, sixteenColours(), stream({{0, 1}}))},
    {"EightBitCodesInAFourBitBitmap", craft(4, 2, 4, 1, sixteenColours(), stream({{0, 1}}))},
    {"FourBitCodesInAnEightBitBitmap", craft(4, 2, 8, 2, sixteenColours(), stream({{0, 1}}))},
    {"OffsetPastTheEnd", [] {
         std::string file = rle8(stream({{0, 1}}));
         // Bytes 10 and 11 are the low half of the pixel-data offset, which becomes at least
         // 65535, far past this 120-byte file.
         file[10] = '\xFF';
         file[11] = '\xFF';
         return file;
     }()},
};
INSTANTIATE_TEST_SUITE_P(Cases, BmpRunLengthMalformed, ::testing::ValuesIn(kBadRunLength),
                         testing_support::RowName());

TEST(Bmp, MissingFileAndUnwritableTargetFail) {
    TempDir dir;
    EXPECT_THROW(readBmp(dir / "none.bmp"), vcl::FileError);
    // A file in a folder that does not exist cannot be created, and that must surface as
    // FileCreateError in particular.
    EXPECT_THROW(writeBmp(dir / "no-folder" / "x.bmp", testCard(), PixelFormat::Bits24),
                 vcl::FileCreateError);
}

// A sheet name may lead anywhere: a FIFO must not hold the run, a device must not fill the memory.
TEST(ImageReaders, TakeOnlyRegularFilesOfBoundedSize) {
    TempDir dir;
    // A FIFO with no writer could block a reader that opened it without first checking the file
    // type.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // A symlink rather than the device itself, so the type and size check has to apply to what the
    // link leads to.
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    const std::function<void(const std::filesystem::path&)> readers[] = {
        readBmp, readGif, [](const std::filesystem::path& p) { readImageFile(p); }};
    for (const auto& read : readers) {
        for (const char* name : {"fifo", "folder", "zero"}) {
            SCOPED_TRACE(name);
            EXPECT_THROW(read(dir / name), vcl::FileError);
        }
    }
}

// What a file holds decides its decoder, not its name; anything else is refused by name.
TEST(ImageReaders, ImageFileIsToldApartByContent) {
    TempDir dir;
    const Image card = testCard();
    // A bitmap under a .gif name here and, below, a GIF under a .bmp name.
    writeBmp(dir / "bitmap.gif", card, PixelFormat::Bits24);
    std::vector<std::uint8_t> indices(15);
    std::vector<std::uint32_t> palette;
    // Indices 0 to 14 with the card's own 15 colours as palette, so the GIF holds the card
    // exactly.
    for (std::size_t i = 0; i < 15; ++i) {
        indices[i] = static_cast<std::uint8_t>(i);
        palette.push_back(card.pixels[i]);
    }
    writeGif(dir / "gif.bmp", 5, 3, indices.data(), palette);
    for (const char* name : {"bitmap.gif", "gif.bmp"}) {
        SCOPED_TRACE(name);
        const CompactImage image = readImageFile(dir / name);
        ASSERT_EQ(image.width, 5);
        ASSERT_EQ(image.height, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(image.at(x, y), card.at(x, y));
            }
        }
    }
    // A GIF read in full keeps the one-byte-a-pixel indexed form.
    EXPECT_TRUE(readImageFile(dir / "gif.bmp").indexed());
    // A sheet keeps only the part it is drawn from, a palette bitmap at one byte a pixel.
    writeBmp(dir / "halftone.bmp", card, PixelFormat::Bits8);
    const CompactImage halftone = readImageFile(dir / "halftone.bmp", 3, 2);
    EXPECT_TRUE(halftone.indexed());
    expectTopLeftPart(halftone, readBmp(dir / "halftone.bmp"), 3, 2);
    expectTopLeftPart(readImageFile(dir / "gif.bmp", 3, 2), card, 3, 2);
    // A 4 x 9 part reaches below the card's three rows.
    expectTopLeftPart(readImageFile(dir / "bitmap.gif", 4, 9), card, 4, 9);
    // A PNG signature is neither format, so the file is refused despite its .gif name.
    testing_support::writeFile(dir / "png.gif", "\x89PNG\r\n\x1a\n");
    EXPECT_THROW(readImageFile(dir / "png.gif"), vcl::FileError);
    EXPECT_THROW(readImageFile(dir / "none.gif"), vcl::FileError);
}

// Files larger than the reader's buffer, read only where the kept part lies: every part shows what
// decoding the whole file in memory shows.
TEST(ImageReaders, FilePartsMatchTheWholeFileDecoded) {
    TempDir dir;
    constexpr int kSize = 300;
    const std::vector<std::uint8_t> indices = noiseIndices(kSize * kSize, 99);
    std::array<std::uint32_t, 256> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Multiplying by the odd 0x010203 keeps all 256 entries distinct even after masking to 24
        // bits.
        palette[i] = static_cast<std::uint32_t>(i * 0x010203u) & 0xFFFFFFu;
    }
    writeGif(dir / "noise.gif", kSize, kSize, indices.data(), {palette.begin(), palette.end()});
    writeBmp8(dir / "noise8.bmp", kSize, kSize, indices.data(), palette);
    // A 24-bit copy of the same pixels, built from the decoded 8-bit file.
    writeBmp(dir / "noise24.bmp", readBmp(dir / "noise8.bmp"), PixelFormat::Bits24);
    for (const char* name : {"noise.gif", "noise8.bmp", "noise24.bmp"}) {
        SCOPED_TRACE(name);
        const std::string bytes = testing_support::readFile(dir / name);
        ASSERT_GT(bytes.size(), std::size_t{64} << 10);
        // GIF files start with the GIF signature, so anything else here is one of the bitmaps.
        const Image whole = bytes.starts_with("GIF") ? decodeGif(bytes, name) : decodeBmp(bytes, name);
        // The whole canvas, a tall narrow part, and a wide part one column narrower than the file.
        for (const auto& [width, height] : {std::pair{kSize, kSize}, {7, 250}, {299, 3}}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            expectTopLeftPart(readImageFile(dir / name, width, height), whole, width, height);
        }
    }
}

} // namespace
} // namespace platform::images
