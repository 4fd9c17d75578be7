#include "platform/images/FileOut.h"

#include "platform/vcl/Errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::images {

// No fsync: the rename alone guarantees that the name holds either the old or the whole new
// image for every reader, and a sheet set of hundreds of files must not wait for the disk.
void replaceFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::string target = path.string();
    std::string temp = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw vcl::FileCreateError(target);
    }
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw vcl::FileCreateError(target);
    }
}

} // namespace platform::images
