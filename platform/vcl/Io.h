#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform::vcl {

// Reads and writes that a signal arriving before any byte moved does not end: each is tried again
// on EINTR. `at` is a file offset for pread/pwrite; kAtCurrent reads or writes at the descriptor's
// own position.
inline constexpr off_t kAtCurrent = -1;

// One read(2) or pread(2): the bytes it gave (0 at the end of the file), or -1 with errno set.
ssize_t readSome(int fd, char* data, std::size_t n, off_t at = kAtCurrent);
// One write(2) or pwrite(2): the bytes it took, or -1 with errno set.
ssize_t writeSome(int fd, const char* data, std::size_t n, off_t at = kAtCurrent);

// All n bytes, in as many calls as it takes. Returns 0, or the errno of the failure: EIO when the
// file ends first (reading) or a call takes no byte and gives no error (writing), since nothing
// would come of waiting for it.
int readAll(int fd, char* data, std::size_t n, off_t at = kAtCurrent);
int writeAll(int fd, const char* data, std::size_t n, off_t at = kAtCurrent);

} // namespace platform::vcl
