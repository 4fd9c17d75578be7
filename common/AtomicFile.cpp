/*
 * Writes a file by way of a temporary file beside the target. The temporary is made by mkstemp,
 * set to mode 0644, written in a loop, synced and closed, then renamed over the target. Any failed
 * step removes the temporary and throws FileCreateError.
 */
#include "common/AtomicFile.h"

#include "common/UniqueFd.h"
#include "platform/vcl/Errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::string target = path.string();
    std::string temp = target + ".tmp-XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) {
        throw platform::vcl::FileCreateError(target);
    }
    bool ok = ::fchmod(fd.get(), 0644) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd.get()) == 0;
    // Close runs even after an earlier failure, so the descriptor is always released; a failed
    // close alone also fails the write.
    ok = fd.close() && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw platform::vcl::FileCreateError(target);
    }
}

} // namespace common
