#pragma once

#include "platform/images/Image.h"

#include <filesystem>

namespace platform::images {

// A GIF or a Windows bitmap, as decodeGifCompact and decodeBmpCompact hold them (a palette image at
// one byte a pixel), told apart by the file's first bytes whatever its name says. Only the top-left
// keepWidth x keepHeight pixels are kept, and the file is read only as far as they need: memory
// follows the kept part, not the file. Takes only a regular file within the size its format's
// reader takes. Throws platform::vcl::FileError for a file that cannot be opened or read, that is
// too large or that is neither format, and the errors of the format's decoder for a malformed one
// (a file that shrinks while it is read counts as truncated).
CompactImage readImageFile(const std::filesystem::path& path, int keepWidth = kWholeImage,
                           int keepHeight = kWholeImage);

} // namespace platform::images
