/*
 * Checks the fixed 256-colour halftone palette and the two mappers against a brute-force search.
 * `dist2` and `bruteNearest` are the reference: a linear scan for the smallest squared RGB
 * distance. The three tests check the palette's layout, then random and chosen pixels through
 * `mapToHalftone` and `reduceToHalftone`, then runs of one colour over many buffer lengths.
 */
#include "platform/images/HalftonePalette.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform::images {
namespace {

// Squared Euclidean distance over the low three bytes only, so the top byte never counts; the
// largest result, 3 * 255 * 255 = 195075, fits an int.
int dist2(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {16, 8, 0}) {
        const int c = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        d += c * c;
    }
    return d;
}

std::uint8_t bruteNearest(std::uint32_t rgb) {
    const auto& p = halftonePalette();
    int best = 0;
    // The strict "<" keeps the first of equal distances, which fixes the rule that the lowest
    // index wins a tie.
    for (int i = 1; i < 256; ++i) {
        if (dist2(p[static_cast<std::size_t>(i)], rgb) < dist2(p[static_cast<std::size_t>(best)], rgb)) {
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

TEST(HalftonePalette, LayoutOfStaticsCubeAndGreys) {
    const auto& p = halftonePalette();
    EXPECT_EQ(p[0], 0x000000u);
    EXPECT_EQ(p[7], 0xC0C0C0u);
    EXPECT_EQ(p[9], 0xA6CAF0u);
    EXPECT_EQ(p[246], 0xFFFBF0u);
    EXPECT_EQ(p[248], 0x808080u);
    EXPECT_EQ(p[255], 0xFFFFFFu);
    EXPECT_EQ(p[10], 0x000000u);
    // The test takes entries 10 to 225 as a 6x6x6 cube with steps of 36, 6 and 1: red 5, green 2
    // and blue 1 give index 203, 0xFF6633.
    EXPECT_EQ(p[10 + 36 * 5 + 6 * 2 + 1], 0xFF6633u);
    EXPECT_EQ(p[225], 0xFFFFFFu);
    std::uint32_t previous = 0;
    // The twenty entries from 226 to 245 must be greys, rising strictly and all below 255.
    for (std::size_t i = 226; i < 246; ++i) {
        const std::uint32_t v = p[i] & 0xFF;
        EXPECT_EQ(p[i], v << 16 | v << 8 | v) << i;
        EXPECT_GT(v, previous) << i;
        previous = v;
    }
    EXPECT_LT(previous, 255u);
    EXPECT_EQ(p[226], 0x0C0C0Cu);
}

TEST(HalftonePalette, MapsEveryPixelToTheEuclideanNearestEntryLowestIndexOnATie) {
    // The fixed pixels include exact palette colours, neighbours of them, and two values with a
    // set top byte.
    std::vector<std::uint32_t> pixels = {0x000000, 0xFFFFFF, 0x808080, 0x7F7F7F, 0xFF0000,   0x123456,
                                         0xC0DCC1, 0xA6CAF0, 0xFFFBF0, 0x191A19, 0xFF000000, 0x80FF8000};
    // A fixed seed gives the same 600 random pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        pixels.push_back(random());
    }
    std::vector<std::uint8_t> indices(pixels.size());
    mapToHalftone(pixels.data(), pixels.size(), indices.data());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The reference gets the pixel without its top byte, so a mapper that let the top byte
        // count would fail here.
        ASSERT_EQ(indices[i], bruteNearest(pixels[i] & 0xFFFFFF)) << std::hex << pixels[i];
    }
    // Black and white are both static and cube colours: the lower index wins.
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 225);
    EXPECT_EQ(indices[2], 248);
    // The top byte is ignored.
    EXPECT_EQ(indices[10], 0);

    // Only the twelve fixed pixels are reduced: each must become the palette colour of the index
    // the mapper chose for it.
    std::vector<std::uint32_t> reduced(pixels.begin(), pixels.begin() + 12);
    reduceToHalftone(reduced.data(), reduced.size());
    for (std::size_t i = 0; i < reduced.size(); ++i) {
        EXPECT_EQ(reduced[i], halftonePalette()[indices[i]]);
    }
}

// Runs of one colour of every length up to a few times the eight pixels taken at once, with the
// alpha byte changing inside a run and runs that end at the very last pixel.
TEST(HalftonePalette, RunsOfOneColourMapLikeSinglePixels) {
    std::mt19937 random(11);
    std::vector<std::uint32_t> pixels;
    // Lengths 1 to 40 give 820 pixels, with runs of changing colour placed back to back.
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::uint32_t colour = random() & 0xFFFFFF;
        for (std::size_t k = 0; k < length; ++k) {
            // The top byte is set on every third pixel of a run, so a run holds the same colour
            // with two top bytes.
            pixels.push_back(colour | (k % 3 == 0 ? 0xFF000000u : 0u));
        }
    }
    // The last 21 counts cut the buffer inside the final run and at its very end.
    for (std::size_t count = pixels.size() - 20; count <= pixels.size(); ++count) {
        // One extra slot holds the marker 0xAB, to catch a write past `count`.
        std::vector<std::uint8_t> indices(count + 1, 0xAB);
        mapToHalftone(pixels.data(), count, indices.data());
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(indices[i], bruteNearest(pixels[i] & 0xFFFFFF)) << count << " " << i;
        }
        EXPECT_EQ(indices[count], 0xAB) << count; // nothing written past the end
    }
}

} // namespace
} // namespace platform::images
