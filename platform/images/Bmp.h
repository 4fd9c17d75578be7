#pragma once

#include "platform/images/ByteSource.h"
#include "platform/images/Image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::images {

// An uncompressed Windows bitmap with 8 bits per pixel and the given 256-colour palette
// (0x00RRGGBB), stored bottom-up. Throws platform::vcl::FileCreateError.
void writeBmp8(const std::filesystem::path& path, int width, int height, const std::uint8_t* topDownIndices,
               const std::array<std::uint32_t, 256>& palette);

// The image as an uncompressed bitmap of the format: 32 and 24 bits, 16 bits as 5-6-5 bit fields
// (masks 0xF800, 0x07E0, 0x001F), 8 bits with the halftone palette, each pixel mapped to its
// nearest entry. Throws platform::vcl::FileCreateError.
void writeBmp(const std::filesystem::path& path, const Image& image, PixelFormat format);

// The bytes that writeBmp8 and writeBmp write; `path` names the file in errors only.
std::string encodeBmp8(int width, int height, const std::uint8_t* topDownIndices,
                       const std::array<std::uint32_t, 256>& palette, const std::filesystem::path& path);
std::string encodeBmp(const Image& image, PixelFormat format, const std::filesystem::path& path);
// An 8-bit bitmap in the halftone palette of 32-bit pixels (top row first), each mapped to its
// nearest entry, as writeBmp of PixelFormat::Bits8 writes it.
std::string encodeHalftoneBmp8(int width, int height, const std::uint32_t* topDownArgb32,
                               const std::filesystem::path& path);
// The same, and each row of pixels is set to `clearTo` as soon as it is mapped: pixels that are
// drawn on again are cleared in the pass that reads them, not in a pass of their own.
std::string encodeHalftoneBmp8Clearing(int width, int height, std::uint32_t* topDownArgb32,
                                       std::uint32_t clearTo, const std::filesystem::path& path);

// Largest bitmap file a reader takes: 4 bytes a pixel of a kMaxPixels image plus headers and a
// palette.
inline constexpr std::size_t kMaxBmpFileBytes = static_cast<std::size_t>(kMaxPixels * 4 + 4096);

// Decodes a bitmap of 1, 4, 8, 16 (5-5-5 or bit fields), 24 or 32 bits per pixel, bottom-up or
// top-down, uncompressed or with bit fields, and the run-length compressed bitmaps of 8 and 4 bits
// (bottom-up; pixels the stream skips take palette index 0). Throws platform::vcl::FileError for a
// file that cannot be opened and for a malformed, truncated or unsupported one.
Image readBmp(const std::filesystem::path& path);
Image decodeBmp(std::string_view bytes, const std::string& name);
// The same picture, only its top-left keepWidth x keepHeight pixels (all of a smaller one): a
// bitmap of 1, 4 or 8 bits at one byte a pixel with its colour table padded with black to 256
// entries, any other in the direct form. Rows and columns past the kept part are not converted.
CompactImage decodeBmpCompact(std::string_view bytes, const std::string& name, int keepWidth = kWholeImage,
                              int keepHeight = kWholeImage);
// The same from a source of which only the headers and the kept rows are read (all of a
// run-length stream).
CompactImage decodeBmpCompact(ByteSource& source, const std::string& name, int keepWidth, int keepHeight);

} // namespace platform::images
