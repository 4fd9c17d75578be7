#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::vcl {

// Largest outside file that a reader takes whole into memory unless it names its own limit.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;

enum class FileReadFailure {
    None,
    Missing,    // nothing of that name, or it cannot be opened
    NotRegular, // a folder, FIFO, device or socket (a link is followed to what it names)
    TooLarge,   // more than the reader's limit
    Unreadable, // a read error
};

// The whole content of a regular file of at most `maxBytes` bytes, or nothing (with the reason in
// `failure` when given). Never blocks on a FIFO and never reads more than `maxBytes` + 1 bytes, so
// a link to an endless device or a file that grows while it is read ends in bounded time.
std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::size_t maxBytes = kMaxInputFileBytes,
                                           FileReadFailure* failure = nullptr);

} // namespace platform::vcl
