#pragma once

#include "platform/images/Image.h"

#include <cstdint>
#include <vector>

namespace platform::images {

struct Quantized {
    std::vector<std::uint32_t> palette; // 0x00RRGGBB, at most the colours asked for
    std::vector<std::uint8_t> indices;  // one per pixel, in the image's order
};

// Octree colour quantisation to at most maxColours (2 to 256) colours; every pixel is then mapped
// to the palette colour nearest to it by Euclidean distance in RGB, without dithering. An image
// with no more distinct colours than maxColours keeps its colours exactly.
Quantized quantizeOctree(const Image& image, int maxColours = 256);

} // namespace platform::images
