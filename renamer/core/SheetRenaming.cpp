#include "renamer/core/SheetRenaming.h"

#include "common/SheetName.h"
#include "common/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace renamer {
namespace {

constexpr std::int64_t kMinIndex = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();

bool isPlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Copy into a target created exclusively, so an existing file is never replaced; the source goes
// only once the copy is safely on disk.
RenameOutcome copyThenRemove(const std::string& from, const std::string& to) {
    common::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        return RenameOutcome::Failed;
    }
    common::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0) {
        return RenameOutcome::Failed;
    }
    bool ok = true;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ssize_t done = 0;
        while (ok && done < n) {
            const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            ok = w > 0;
            done += ok ? w : 0;
        }
    }
    ok = ok && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (!ok) {
        ::unlink(to.c_str());
        return RenameOutcome::Failed;
    }
    ::unlink(from.c_str());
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
    if (!isPlainFile(from)) {
        return RenameOutcome::Missing;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return RenameOutcome::Renamed;
    }
    if (errno == EXDEV) {
        return copyThenRemove(from, to);
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without the no-replace flag: a hard link fails when the target exists.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return RenameOutcome::Renamed;
        }
        return errno == EXDEV ? copyThenRemove(from, to) : RenameOutcome::Failed;
    }
    return RenameOutcome::Failed;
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
