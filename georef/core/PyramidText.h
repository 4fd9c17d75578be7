#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Text scanning shared by the reading and the rewriting of the pyramid files.
namespace georef::pyramid_text {

// The whole file, or nothing when it is not a regular file of at most 64 MiB or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Blanks and control characters (bytes up to 0x20) removed from both ends.
std::string_view trimmed(std::string_view text);

// A C "%u" conversion at `pos`: white space, an optional sign, at least one decimal digit. A minus
// sign wraps the value modulo 2^32 as the C library does; more than 32 bits does not scan. On
// success `pos` moves past the digits, and `hadSign` (when given) tells whether a sign was read.
bool scanUnsigned(std::string_view text, std::size_t& pos, std::uint32_t& value, bool* hadSign = nullptr);

// A C "%g" conversion at `pos` ("." whatever the locale); only finite values scan.
bool scanReal(std::string_view text, std::size_t& pos, double& value);

// The leading decimal integer of a line as atol reads it (blanks, sign, digits; 0 when there is no
// number), saturated to the 32-bit range.
std::int32_t leadingInteger(std::string_view line);

// The folder part of a path with its trailing separator ("/maps/" for "/maps/a.inf").
std::string folderWithSeparator(const std::filesystem::path& file);

} // namespace georef::pyramid_text
