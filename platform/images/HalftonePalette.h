#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::images {

// The 256-colour halftone palette, 0x00RRGGBB: indices 0-9 and 246-255 hold the 20 static
// colours, 10-225 a 6 x 6 x 6 colour cube of the levels 00, 33, 66, 99, CC, FF (index
// 10 + 36 r + 6 g + b), 226-245 twenty greys evenly between black and white.
const std::array<std::uint32_t, 256>& halftonePalette();

// Index of the palette colour nearest to the pixel by Euclidean distance in RGB (the lowest index
// on a tie); the top byte of a pixel is ignored. Served by a lookup table filled on demand, so
// it is safe to call from several threads at once.
void mapToHalftone(const std::uint32_t* argb32, std::size_t count, std::uint8_t* indices);

// The palette colour nearest to each pixel, in place (top byte cleared).
void reduceToHalftone(std::uint32_t* argb32, std::size_t count);

} // namespace platform::images
