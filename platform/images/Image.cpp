/*
 * Checks image sizes, builds filled images and brings pixels down to a working bit depth.
 * checkImageSize guards the Image constructor before any memory is taken. reduceToFormat picks, by
 * format, between masking, a round trip through toRgb565 and fromRgb565, and the halftone palette.
 */
#include "platform/images/Image.h"

#include "platform/images/HalftonePalette.h"
#include "platform/vcl/Errors.h"

#include <string>

namespace platform::images {

void checkImageSize(std::int64_t width, std::int64_t height) {
    // Each side is checked against kMaxPixels before the product is taken, so width * height is at
    // most 2^54 and cannot overflow int64.
    if (width <= 0 || height <= 0 || width > kMaxPixels || height > kMaxPixels ||
        width * height > kMaxPixels) {
        throw vcl::Exception("Image size " + std::to_string(width) + " x " + std::to_string(height) +
                             " is out of range (at most " + std::to_string(kMaxPixels) + " pixels)");
    }
}

Image::Image(int w, int h, std::uint32_t fill) : width(w), height(h) {
    // The size is checked before the pixels are assigned, so a bad size throws without allocating
    // anything.
    checkImageSize(w, h);
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
}

int bitsPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Bits32:
        return 32;
    case PixelFormat::Bits24:
        return 24;
    case PixelFormat::Bits16:
        return 16;
    case PixelFormat::Bits8:
        return 8;
    }
    // Reached only for a value outside the four enumerators.
    return 24;
}

std::uint16_t toRgb565(std::uint32_t rgb) {
    // Keeps the top 5, 6 and 5 bits of red, green and blue and drops the top byte; for example
    // 0xFF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    return static_cast<std::uint16_t>((rgb >> 8 & 0xF800) | (rgb >> 5 & 0x07E0) | (rgb >> 3 & 0x001F));
}

std::uint32_t fromRgb565(std::uint16_t v) {
    const std::uint32_t r5 = v >> 11 & 0x1F;
    const std::uint32_t g6 = v >> 5 & 0x3F;
    const std::uint32_t b5 = v & 0x1F;
    // Bit replication copies each field's top bits into its low bits, so a full field gives 255
    // and zero gives 0; 0xFC08 comes back as 0xFF8242.
    const std::uint32_t r = r5 << 3 | r5 >> 2;
    const std::uint32_t g = g6 << 2 | g6 >> 4;
    const std::uint32_t b = b5 << 3 | b5 >> 2;
    return r << 16 | g << 8 | b;
}

void reduceToFormat(std::uint32_t* pixels, std::size_t count, PixelFormat format) {
    switch (format) {
    case PixelFormat::Bits32:
    case PixelFormat::Bits24:
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i] &= 0xFFFFFF;
        }
        break;
    case PixelFormat::Bits16:
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i] = fromRgb565(toRgb565(pixels[i]));
        }
        break;
    case PixelFormat::Bits8:
        reduceToHalftone(pixels, count);
        break;
    }
}

} // namespace platform::images
