#pragma once

#include <sys/stat.h>

namespace platform::vcl {

// Both give the file `fd`, which this process has just created to take the place of `original`,
// what the original had, as far as the process may set it and the file system can hold it. They
// return 0, or the errno of a call that failed for another reason.

// Owner, group and permission bits: the owner only where the process may give files away (root),
// the group only where the process belongs to it. A file system without Unix permissions keeps
// its own.
int keepOwnerAndMode(int fd, const struct stat& original);

// Access and modification times.
int keepTimes(int fd, const struct stat& original);

} // namespace platform::vcl
