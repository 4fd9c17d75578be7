#pragma once

#include <sys/stat.h>

namespace platform::vcl {

// Both give the file `fd`, which this process has just created to take the place of `from`,
// what `from` had, as far as the process may set it and the file system can hold it. They
// return 0, or the errno of a call that failed for another reason.

// Owner, group and permission bits: the owner only where the process may give files away (root),
// the group only where the process belongs to it. A file system without Unix permissions keeps
// its own.
int keepOwnerAndMode(int fd, const struct stat& from);

// Access and modification times.
int keepTimes(int fd, const struct stat& from);

} // namespace platform::vcl
