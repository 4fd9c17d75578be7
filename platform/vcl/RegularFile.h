#pragma once

#include "platform/vcl/UniqueFd.h"

#include <cstddef>
#include <cstdint>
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

// A regular file open for reading: its descriptor and its size when it was opened.
struct OpenRegularFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens a regular file of at most `maxBytes` bytes for reading, or gives nothing (with the reason
// in `failure` when given), as readRegularFile checks it. For a reader that takes only the parts
// it needs; it must still read no more than the size given.
std::optional<OpenRegularFile> openRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                               FileReadFailure* failure = nullptr,
                                               LinkPolicy links = LinkPolicy::Follow);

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
