#pragma once

#include "platform/images/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::images {

// The top-left width x height of `whole` (all of it when smaller) is what `part` shows.
inline void expectTopLeftPart(const CompactImage& part, const Image& whole, int width, int height) {
    ASSERT_EQ(part.width, std::min(width, whole.width));
    ASSERT_EQ(part.height, std::min(height, whole.height));
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            EXPECT_EQ(part.at(x, y), whole.at(x, y)) << x << ", " << y;
        }
    }
}

// Indices that LZW cannot shorten much, the same for a seed on every run.
inline std::vector<std::uint8_t> noiseIndices(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> indices(count);
    for (std::uint8_t& index : indices) {
        seed = seed * 1103515245u + 12345u;
        index = static_cast<std::uint8_t>(seed >> 24);
    }
    return indices;
}

} // namespace platform::images
