#include "platform/images/ImageFile.h"

#include "platform/images/Bmp.h"
#include "platform/images/Gif.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/RegularFile.h"

#include <algorithm>
#include <optional>
#include <string>

namespace platform::images {

CompactImage readImageFile(const std::filesystem::path& path, int keepWidth, int keepHeight) {
    const std::string name = path.string();
    vcl::FileReadFailure failure{};
    const std::optional<std::string> bytes =
        vcl::readRegularFile(path, std::max(kMaxGifFileBytes, kMaxBmpFileBytes), &failure);
    if (!bytes) {
        switch (failure) {
        case vcl::FileReadFailure::TooLarge:
            throw vcl::FileError("Image file is too large: " + name);
        case vcl::FileReadFailure::Unreadable:
            throw vcl::FileError("Cannot read file " + name);
        default:
            throw vcl::FileError("Cannot open file " + name);
        }
    }
    if (bytes->starts_with("GIF8")) {
        if (bytes->size() > kMaxGifFileBytes) {
            throw vcl::FileError("Image file is too large: " + name);
        }
        return decodeGifCompact(*bytes, name, keepWidth, keepHeight);
    }
    if (bytes->starts_with("BM")) {
        return decodeBmpCompact(*bytes, name, keepWidth, keepHeight);
    }
    throw vcl::FileError("Image file is neither a GIF nor a bitmap: " + name);
}

} // namespace platform::images
