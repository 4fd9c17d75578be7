#pragma once

#include <filesystem>
#include <string_view>

namespace platform::images {

// Writes the bytes to a temporary file beside the target (mode 0644) and renames it over the
// target, so that a failed write never leaves a half image under the target's name. Throws
// platform::vcl::FileCreateError.
void replaceFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace platform::images
