#pragma once

#include "platform/images/Image.h"

#include <filesystem>

namespace platform::images {

// A GIF (as decodeGifCompact holds it) or a Windows bitmap (as decodeBmp reads it, in the direct
// form), told apart by the file's first bytes whatever its name says. Takes only a regular file
// within the size its format's reader takes. Throws platform::vcl::FileError for a file that
// cannot be opened or read, that is too large or that is neither format, and the errors of the
// format's decoder for a malformed one.
CompactImage readImageFile(const std::filesystem::path& path);

} // namespace platform::images
