#pragma once

#include "platform/images/ByteSource.h"
#include "platform/images/Image.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::images {

// Largest GIF file a reader takes: LZW never needs more than 12 bits a pixel of a kMaxPixels
// image, plus block lengths, tables and extensions.
inline constexpr std::size_t kMaxGifFileBytes =
    static_cast<std::size_t>(kMaxPixels * 2 + (std::int64_t{1} << 20));

// The first image of a GIF file drawn on a canvas of the file's full (logical screen) size. The
// canvas starts as the background colour of the global colour table (white without one);
// transparent pixels leave it showing. Throws platform::vcl::FileError for a file that cannot be
// opened and platform::vcl::PlatformError (library "giflib") for a malformed or truncated one.
Image readGif(const std::filesystem::path& path);
// The same from the file's bytes; `name` names the file in errors.
Image decodeGif(std::string_view bytes, const std::string& name);
// The same picture at one byte a pixel: the colour table of the image (256 entries, black past
// the file's table) with the background colour in the entry of the transparent index, or of an
// index no pixel uses, where the canvas shows it. Only a canvas that needs 257 colours (a full
// table of the image without the background colour) comes in the direct form.
// Only the top-left keepWidth x keepHeight pixels of the canvas are kept (all of a smaller one), and
// rows below them are not decoded unless the image is interlaced.
CompactImage decodeGifCompact(std::string_view bytes, const std::string& name, int keepWidth = kWholeImage,
                              int keepHeight = kWholeImage);
// The same from a source read front to back as far as the kept part needs (twice for a canvas of
// 257 colours).
CompactImage decodeGifCompact(ByteSource& source, const std::string& name, int keepWidth, int keepHeight);

// A GIF of one image, LZW-compressed through giflib, with the palette (0x00RRGGBB, at most 256
// colours, padded with black to a power of two as the format requires) as its global colour
// table. The file is written beside the target and renamed into place, mode 0644. Throws
// platform::vcl::FileCreateError.
void writeGif(const std::filesystem::path& path, int width, int height, const std::uint8_t* indices,
              const std::vector<std::uint32_t>& palette);

// The bytes that writeGif writes; `path` names the file in errors only.
std::string encodeGif(int width, int height, const std::uint8_t* indices,
                      const std::vector<std::uint32_t>& palette, const std::filesystem::path& path);

} // namespace platform::images
