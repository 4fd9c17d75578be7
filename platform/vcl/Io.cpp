/*
 * Wraps read, write, pread and pwrite so that an interruption by a signal restarts the call. The
 * whole-buffer forms loop over the partial counts these return.
 */
#include "platform/vcl/Io.h"

#include <unistd.h>

#include <cerrno>

namespace platform::vcl {

ssize_t readSome(int fd, char* data, std::size_t n, off_t at) {
    ssize_t got = 0;
    do {
        got = at == kAtCurrent ? ::read(fd, data, n) : ::pread(fd, data, n, at);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t writeSome(int fd, const char* data, std::size_t n, off_t at) {
    ssize_t moved = 0;
    do {
        moved = at == kAtCurrent ? ::write(fd, data, n) : ::pwrite(fd, data, n, at);
    } while (moved < 0 && errno == EINTR);
    return moved;
}

int readAll(int fd, char* data, std::size_t n, off_t at) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            readSome(fd, data + done, n - done, at == kAtCurrent ? at : at + static_cast<off_t>(done));
        if (got <= 0) {
            // A zero count sets no errno, so EIO is returned for a file that ends early.
            return got < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

int writeAll(int fd, const char* data, std::size_t n, off_t at) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t moved =
            writeSome(fd, data + done, n - done, at == kAtCurrent ? at : at + static_cast<off_t>(done));
        if (moved <= 0) {
            return moved < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(moved);
    }
    return 0;
}

} // namespace platform::vcl
