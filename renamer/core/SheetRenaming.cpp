#include "renamer/core/SheetRenaming.h"

#include "common/SheetName.h"
#include "common/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <linux/fs.h>
#include <stdio.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace renamer {
namespace {

constexpr std::int64_t kMinIndex = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();

// The copy under way in the target folder: a dotted name of fixed length, whatever the target's,
// locked until it has its new name. Name and lock are those of the temporaries of the project's
// atomic file writer (platform::vcl::AtomicFile), whose sweep of a folder so also removes the copy
// that a killed move left there.
constexpr std::string_view kCopyStart = ".~tmp";
constexpr std::size_t kCopyRandom = 8;
constexpr int kNameAttempts = 100;

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string copyName() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
        // No entropy yet: O_EXCL and the retries catch a collision of these.
        v = static_cast<std::uint64_t>(::getpid()) << 32 ^ counter++ * 0x9E3779B97F4A7C15ull;
    }
    std::string name(kCopyStart);
    for (std::size_t k = 0; k < kCopyRandom; ++k, v /= 36) {
        name += kAlphabet[v % 36];
    }
    return name;
}

// Gives the file `from` (in folder fromDir) the name `to` (in toDir) unless a file of that name
// exists. Returns 0 or the error.
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: a hard link cannot replace a file either.
    if (::linkat(fromDir, from, toDir, to, 0) == 0) {
        ::unlinkat(fromDir, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    // Nor hard links (network shares, some removable media): look, then rename. Only a file made
    // under the new name between the two steps could be replaced.
    struct stat st {};
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return ::renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
}

bool copyAll(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            done += w;
        }
    }
}

// A move to another file system: the copy is made under a name of its own in the target folder,
// flushed, and only then given the new name without replacing anything; the old file goes last.
// A process killed on the way leaves the old file whole and nothing under the new name.
RenameOutcome copyThenRemove(const std::string& from, const std::string& to) {
    // Non-blocking: a FIFO put in the file's place since the check must not hold the open.
    common::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0) {
        return errno == ENOENT ? RenameOutcome::Missing : RenameOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        return RenameOutcome::Missing;
    }
    const std::filesystem::path target(to);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    common::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || name.empty()) {
        return RenameOutcome::Failed;
    }
    std::string temp;
    common::UniqueFd out(-1);
    for (int attempt = 0; !out.valid() && attempt < kNameAttempts; ++attempt) {
        temp = copyName();
        out.reset(
            ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
        if (!out.valid() && errno != EEXIST) {
            return RenameOutcome::Failed;
        }
    }
    if (!out.valid()) {
        return RenameOutcome::Failed;
    }
    // Held until the copy has its new name: a sweep leaves a locked copy alone.
    ::flock(out.get(), LOCK_EX | LOCK_NB);
    const bool placed = copyAll(in.get(), out.get()) && ::fsync(out.get()) == 0 &&
                        renameNoReplace(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
    out.close();
    if (!placed) {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return RenameOutcome::Failed;
    }
    // The new name is on disk before the old one goes. An old file that cannot be removed takes
    // its copy back, so that the move happens whole or not at all.
    ::fsync(dir.get());
    if (::unlink(from.c_str()) != 0) {
        ::unlinkat(dir.get(), name.c_str(), 0);
        return RenameOutcome::Failed;
    }
    return RenameOutcome::Renamed;
}

} // namespace

void forEachRenamePair(const RenameBlock& block, const std::function<void(const RenamePair&)>& visit) {
    const std::string ext = "." + block.extension;
    // 64-bit counters: a range ending at the largest index must still end.
    for (std::int64_t x = block.xFrom; x <= block.xTo; ++x) {
        const std::int64_t newX = block.newXFrom + (x - block.xFrom);
        if (newX < kMinIndex || newX > kMaxIndex) {
            continue;
        }
        for (std::int64_t y = block.yFrom; y <= block.yTo; ++y) {
            const std::int64_t newY = block.newYFrom + (y - block.yFrom);
            if (newY < kMinIndex || newY > kMaxIndex) {
                continue;
            }
            visit({common::SheetFileName(block.oldPrefix, static_cast<std::int32_t>(x),
                                         static_cast<std::int32_t>(y), ext),
                   common::SheetFileName(block.newPrefix, static_cast<std::int32_t>(newX),
                                         static_cast<std::int32_t>(newY), ext)});
        }
    }
}

RenameOutcome moveFileNoReplace(const std::string& from, const std::string& to) {
    if (!isRegularFile(from)) {
        return RenameOutcome::Missing;
    }
    const int error = renameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
    if (error == EXDEV) {
        return copyThenRemove(from, to);
    }
    return error == 0 ? RenameOutcome::Renamed : RenameOutcome::Failed;
}

RenameSummary renameBlock(const RenameBlock& block) {
    RenameSummary summary;
    forEachRenamePair(block, [&summary](const RenamePair& pair) {
        switch (moveFileNoReplace(pair.oldName, pair.newName)) {
        case RenameOutcome::Renamed:
            ++summary.renamed;
            break;
        case RenameOutcome::Missing:
            ++summary.missing;
            break;
        case RenameOutcome::Failed:
            ++summary.failed;
            break;
        }
    });
    return summary;
}

} // namespace renamer
