/*
 * Reads outside files only after checking that the path is a regular file within a byte limit.
 * openRegularFile does the checks and hands back the owned descriptor and the size seen at open.
 * readRegularFile builds on it, reading into a buffer that grows but is capped one byte past the
 * limit. Each failure goes through one helper that records the optional reason and yields an empty
 * optional.
 */
#include "platform/vcl/RegularFile.h"

#include "platform/vcl/Io.h"
#include "platform/vcl/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::vcl {

namespace {

// Writes the reason only when the caller asked for one. Returning nullopt_t lets each failure be a
// single return in functions of either optional type.
std::nullopt_t failed(FileReadFailure reason, FileReadFailure* failure) {
    if (failure != nullptr) {
        *failure = reason;
    }
    return std::nullopt;
}

} // namespace

std::optional<OpenRegularFile> openRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                               FileReadFailure* failure, LinkPolicy links) {
    // Reset first, so a success leaves None rather than a reason from an earlier call.
    if (failure != nullptr) {
        *failure = FileReadFailure::None;
    }
    // Non-blocking: opening a FIFO without a writer would otherwise wait for one for ever. The
    // flag means nothing for the regular files that are read.
    const int noFollow = links == LinkPolicy::Refuse ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
    if (fd.get() < 0) {
        // With O_NOFOLLOW, ELOOP means the last component is a symbolic link, so it is reported as
        // not regular. Every other open failure counts as missing.
        return failed(errno == ELOOP && noFollow != 0 ? FileReadFailure::NotRegular
                                                      : FileReadFailure::Missing,
                      failure);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return failed(FileReadFailure::Unreadable, failure);
    }
    if (!S_ISREG(st.st_mode)) {
        return failed(FileReadFailure::NotRegular, failure);
    }
    // st_size is signed; a negative size is refused before the unsigned comparison with the limit.
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        return failed(FileReadFailure::TooLarge, failure);
    }
    return OpenRegularFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           FileReadFailure* failure, LinkPolicy links) {
    std::optional<OpenRegularFile> file = openRegularFile(path, maxBytes, failure, links);
    if (!file) {
        return std::nullopt;
    }
    const int fd = file->fd.get();
    // The size is only a hint (the file may change, and some regular files report 0): read to the
    // end, but never past the limit.
    std::string bytes;
    // One byte more than the reported size lets the read meet end of file without growing: a
    // 10-byte file gets 11 bytes, the first read gives 10, the next gives 0.
    bytes.resize(static_cast<std::size_t>(file->size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // A full buffer already longer than maxBytes means the file holds more than the limit.
            if (bytes.size() > maxBytes) {
                return failed(FileReadFailure::TooLarge, failure);
            }
            // Doubles with a 4096-byte floor, capped at maxBytes + 1 so the extra byte still
            // reveals an oversize file. With maxBytes 10000 and a full 4096-byte buffer, it grows
            // to 8192, then to 10001.
            bytes.resize(std::min(maxBytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t n = readSome(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            return failed(FileReadFailure::Unreadable, failure);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done > maxBytes) {
        return failed(FileReadFailure::TooLarge, failure);
    }
    // Trims the unused tail, so the string holds exactly the bytes read.
    bytes.resize(done);
    return bytes;
}

} // namespace platform::vcl
