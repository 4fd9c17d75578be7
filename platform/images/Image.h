#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace platform::images {

// Largest image that a reader decodes or a caller may create: 2^27 pixels (512 MiB in memory),
// so that a damaged header cannot ask for an unbounded allocation.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;

// A crop size that keeps the whole of any image.
inline constexpr int kWholeImage = std::numeric_limits<int>::max();

// Throws platform::vcl::Exception when width x height is empty, negative or above kMaxPixels.
void checkImageSize(std::int64_t width, std::int64_t height);

// A decoded bitmap: 0x00RRGGBB per pixel, rows top-down without padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    Image() = default;
    Image(int w, int h, std::uint32_t fill = 0xFFFFFF);

    std::uint32_t* row(int y) {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    const std::uint32_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }
};

// A decoded image held as small as its colours allow: `indices` (one byte a pixel, rows top-down
// without padding) into the 256 entries of `palette` (0x00RRGGBB), or, when `indices` is empty,
// `pixels` as in Image.
struct CompactImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> pixels;

    bool indexed() const { return !indices.empty(); }
    std::uint8_t* row(int y) {
        return indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    // The colour of a pixel in either form.
    std::uint32_t at(int x, int y) const {
        const std::size_t i =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
        return indexed() ? palette[indices[i]] : pixels[i];
    }
};

// Bits per pixel of a working bitmap. 16 is 5-6-5; 8 is the halftone palette.
enum class PixelFormat { Bits32, Bits24, Bits16, Bits8 };

int bitsPerPixel(PixelFormat format);

// Reduces pixels to what a bitmap of the format holds: 16 bits keeps the top 5-6-5 bits of each
// channel (expanded back by bit replication), 8 bits the nearest halftone colour; 24 and 32 bits
// only clear the top byte.
void reduceToFormat(std::uint32_t* pixels, std::size_t count, PixelFormat format);

// 5-6-5 value of a colour and back.
std::uint16_t toRgb565(std::uint32_t rgb);
std::uint32_t fromRgb565(std::uint16_t v);

} // namespace platform::images
