#include "platform/vcl/FileAttributes.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace platform::vcl {
namespace {

// A file system that cannot hold the attribute: FUSE-mounted FAT answers ENOSYS, others
// EOPNOTSUPP. The process owns the file it has just created, so EPERM from a change of its mode or
// times can only be the file system refusing it too (vfat for modes it cannot store).
bool unsupported(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM;
}

// A change of owner or group the process may not make: not its group, not root, or an id that
// the process's user namespace does not map.
bool notPermitted(int error) {
    return unsupported(error) || error == EINVAL;
}

} // namespace

int keepOwnerAndMode(int fd, const struct stat& from) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return errno;
    }
    // Before the mode: a change of owner clears the set-user-ID and set-group-ID bits.
    if ((now.st_uid != from.st_uid || now.st_gid != from.st_gid) &&
        ::fchown(fd, from.st_uid, from.st_gid) != 0) {
        if (!notPermitted(errno)) {
            return errno;
        }
        if (now.st_gid != from.st_gid && ::fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0 &&
            !notPermitted(errno)) {
            return errno;
        }
    }
    if (::fchmod(fd, from.st_mode & 07777) != 0 && !unsupported(errno)) {
        return errno;
    }
    return 0;
}

int keepTimes(int fd, const struct stat& from) {
    const timespec times[2] = {from.st_atim, from.st_mtim};
    if (::futimens(fd, times) != 0 && !unsupported(errno)) {
        return errno;
    }
    return 0;
}

} // namespace platform::vcl
