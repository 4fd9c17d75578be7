#include "renamer/core/SheetRenaming.h"

#include "common/SheetName.h"
#include "platform/vcl/FileAttributes.h"
#include "platform/vcl/Io.h"
#include "platform/vcl/TemporaryFiles.h"
#include "platform/vcl/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <linux/fs.h>
#include <stdio.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace renamer {
namespace {

constexpr std::int64_t kMinIndex = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
        const ssize_t n = platform::vcl::readSome(in, buffer, sizeof buffer);
        if (n <= 0) {
            return n == 0;
        }
        if (platform::vcl::writeAll(out, buffer, static_cast<std::size_t>(n)) != 0) {
            return false;
        }
    }
}

// A move to another file system: the copy is made under a name of its own in the target folder,
// flushed, and only then given the new name without replacing anything; the old file goes last.
// A process killed on the way leaves the old file whole and nothing under the new name.
RenameOutcome copyThenRemove(const std::string& from, const std::string& to) {
    // Non-blocking: a FIFO put in the file's place since the check must not hold the open.
    platform::vcl::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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
    platform::vcl::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || name.empty()) {
        return RenameOutcome::Failed;
    }
    // Under a temporary name of the project's writers, locked until it has its new name: a sweep
    // leaves it alone while the move lives and removes what a killed move left.
    std::string temp;
    platform::vcl::UniqueFd out = platform::vcl::createTemporaryFile(dir.get(), st.st_mode & 0777, temp);
    if (!out.valid()) {
        return RenameOutcome::Failed;
    }
    // The file keeps what a rename within one file system keeps: owner, mode and times, the times
    // set after the last write.
    const bool placed = copyAll(in.get(), out.get()) && platform::vcl::keepOwnerAndMode(out.get(), st) == 0 &&
                        platform::vcl::keepTimes(out.get(), st) == 0 && ::fsync(out.get()) == 0 &&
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
    if (block.xFrom > block.xTo || block.yFrom > block.yTo) {
        return summary;
    }
    // Copies that a move killed on the way left in the folder the new names go to.
    const std::filesystem::path target(
        common::SheetFileName(block.newPrefix, block.newXFrom, block.newYFrom, "." + block.extension));
    const platform::vcl::UniqueFd folder(::open(target.has_parent_path() ? target.parent_path().c_str() : ".",
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        platform::vcl::removeStaleTemporaries(folder.get());
    }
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
