#pragma once

#include "platform/vcl/RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform::images {

// The bytes of an image file, in memory or read from an open file only where a decoder needs them,
// so that a decoder that keeps a part of a large image does not hold the whole file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The size the bytes have (for a file: when it was opened; nothing past it is read).
    virtual std::uint64_t size() const = 0;
    // Copies up to `count` bytes from `offset` to `out` and gives how many: fewer at the end, and
    // fewer when the file cannot be read or has shrunk, which a decoder takes for a truncated file.
    // Never throws: giflib calls it through C.
    virtual std::size_t read(std::uint64_t offset, void* out, std::size_t count) noexcept = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t count) noexcept override;

private:
    std::string_view m_bytes;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(vcl::OpenRegularFile file) : m_file(std::move(file)), m_buffer(kBufferBytes, '\0') {}
    std::uint64_t size() const override { return m_file.size; }
    std::size_t read(std::uint64_t offset, void* out, std::size_t count) noexcept override;

private:
    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
    std::size_t readFile(std::uint64_t offset, char* out, std::size_t count) noexcept;

    vcl::OpenRegularFile m_file;
    std::string m_buffer;
    std::uint64_t m_bufferAt = 0;
    std::size_t m_buffered = 0;
};

} // namespace platform::images
