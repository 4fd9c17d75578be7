#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::vcl {

// Whether a symbolic link in the file's place is followed to what it names or refused.
enum class LinkPolicy { Follow, Refuse };

// Largest outside file that a reader takes whole into memory unless it names its own limit.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;

enum class FileReadFailure {
    None,
    Missing,    // nothing of that name, or it cannot be opened
    NotRegular, // a folder, FIFO, device or socket; a symbolic link where links are refused
    TooLarge,   // more than the reader's limit
    Unreadable, // a read error
};

// The whole content of a regular file of at most `maxBytes` bytes, or nothing (with the reason in
// `failure` when given). Never blocks on a FIFO and never reads more than `maxBytes` + 1 bytes, so
// a link to an endless device or a file that grows while it is read ends in bounded time. With
// LinkPolicy::Refuse a symbolic link in the file's own place is not opened at all (folders on the
// way are still followed).
std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::size_t maxBytes = kMaxInputFileBytes,
                                           FileReadFailure* failure = nullptr,
                                           LinkPolicy links = LinkPolicy::Follow);

} // namespace platform::vcl
