#pragma once

#include <filesystem>
#include <string_view>

namespace common {

// Writes the bytes to a temporary file beside the target and renames it into place, so a failed
// write never leaves a half file under the target's name. Throws platform::vcl::FileCreateError
// ("Cannot create file <path>") when the file cannot be created or written.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace common
