/*
 * Gives decoders byte ranges. A memory source copies straight from its view, and a file source
 * reads the file at an offset. Small file reads are served from a 64 KiB window that is refilled
 * from the requested offset.
 */
#include "platform/images/ByteSource.h"

#include "platform/vcl/Io.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace platform::images {

std::size_t MemorySource::read(std::uint64_t offset, void* out, std::size_t count) noexcept {
    if (offset >= m_bytes.size()) {
        return 0;
    }
    const std::size_t n = std::min(count, m_bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, m_bytes.data() + offset, n);
    return n;
}

std::size_t FileSource::readFile(std::uint64_t offset, char* out, std::size_t count) noexcept {
    std::size_t done = 0;
    while (done < count) {
        // This is a positional read, so a short read is retried at the advanced offset. It stops
        // at end of file or on error.
        const ssize_t n = platform::vcl::readSome(m_file.fd.get(), out + done, count - done,
                                                  static_cast<off_t>(offset + done));
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t FileSource::read(std::uint64_t offset, void* out, std::size_t count) noexcept {
    if (offset >= m_file.size) {
        return 0;
    }
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_file.size - offset));
    // Reads this large skip the window and leave it unchanged.
    if (count >= kBufferBytes) {
        return readFile(offset, static_cast<char*>(out), count);
    }
    // Small reads (giflib asks for a block of at most 255 bytes at a time) come from the buffer.
    if (offset < m_bufferAt || offset + count > m_bufferAt + m_buffered) {
        // Refills whenever the range is not wholly inside the window. For example, with the window
        // at 0 holding 65536 bytes, a 10-byte read at 65530 refills from 65530.
        m_bufferAt = offset;
        m_buffered =
            readFile(offset, m_buffer.data(),
                     static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, m_file.size - offset)));
    }
    // If the file shrank, the refill holds fewer bytes, so n can fall short or be 0.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
        count, m_bufferAt + m_buffered > offset ? m_bufferAt + m_buffered - offset : 0));
    std::memcpy(out, m_buffer.data() + (offset - m_bufferAt), n);
    return n;
}

} // namespace platform::images
