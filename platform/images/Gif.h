#pragma once

#include "platform/images/Image.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::images {

// The first image of a GIF file drawn on a canvas of the file's full (logical screen) size. The
// canvas starts as the background colour of the global colour table (white without one);
// transparent pixels leave it showing. Throws platform::vcl::FileError for a file that cannot be
// opened and platform::vcl::PlatformError (library "giflib") for a malformed or truncated one.
Image readGif(const std::filesystem::path& path);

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
