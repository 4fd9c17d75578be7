/*
 * Opens an image file once, identifies its format from its first bytes and passes a streaming
 * source to the GIF or bitmap decoder. The file name plays no part in the choice. The open is
 * capped at the larger of the two format limits because the format is not yet known; the GIF limit
 * is checked again once the signature shows a GIF.
 */
#include "platform/images/ImageFile.h"

#include "platform/images/Bmp.h"
#include "platform/images/ByteSource.h"
#include "platform/images/Gif.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/RegularFile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace platform::images {

CompactImage readImageFile(const std::filesystem::path& path, int keepWidth, int keepHeight) {
    const std::string name = path.string();
    vcl::FileReadFailure failure{};
    std::optional<vcl::OpenRegularFile> file =
        vcl::openRegularFile(path, std::max(kMaxGifFileBytes, kMaxBmpFileBytes), &failure);
    if (!file) {
        switch (failure) {
        case vcl::FileReadFailure::TooLarge:
            throw vcl::FileError("Image file is too large: " + name);
        case vcl::FileReadFailure::Unreadable:
            throw vcl::FileError("Cannot read file " + name);
        default:
            throw vcl::FileError("Cannot open file " + name);
        }
    }
    // Only what the kept part needs is read: a large file is never held whole.
    FileSource source(std::move(*file));
    std::string magic(4, '\0');
    // The string is shrunk to the bytes actually read, so a file shorter than four bytes cannot
    // match through the zero padding.
    magic.resize(source.read(0, magic.data(), magic.size()));
    // GIF8 matches both the GIF87a and the GIF89a signature.
    if (magic.starts_with("GIF8")) {
        // The open allowed the larger of the two limits, so a GIF must also be checked against its
        // own.
        if (source.size() > kMaxGifFileBytes) {
            throw vcl::FileError("Image file is too large: " + name);
        }
        return decodeGifCompact(source, name, keepWidth, keepHeight);
    }
    if (magic.starts_with("BM")) {
        return decodeBmpCompact(source, name, keepWidth, keepHeight);
    }
    throw vcl::FileError("Image file is neither a GIF nor a bitmap: " + name);
}

} // namespace platform::images
