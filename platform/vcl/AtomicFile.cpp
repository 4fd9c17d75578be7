#include "platform/vcl/AtomicFile.h"

#include "platform/vcl/Errors.h"
#include "platform/vcl/FileAttributes.h"
#include "platform/vcl/Io.h"
#include "platform/vcl/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::vcl {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = std::size_t{1} << 16;
constexpr int kMaxLinks = 40; // the kernel's own limit on a chain of symbolic links
constexpr int kNameAttempts = 100;

std::atomic<bool> g_namedOnly{false};

// Where a chain of symbolic links in the last component leads; the folders on the way are left to
// the kernel. A missing file ends the chain: that is the file to create.
std::optional<fs::path> followLinks(fs::path path) {
    for (int i = 0; i <= kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            return std::nullopt;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

// Sweeps a folder of what killed writers left there once per folder and process.
void removeStaleTemporariesOnce(int dir, const fs::path& folder) {
    struct stat st {};
    if (::fstat(dir, &st) != 0) {
        return;
    }
    const std::string key =
        std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + folder.string();
    {
        static std::mutex mutex;
        static std::set<std::string> swept;
        const std::lock_guard lock(mutex);
        if (!swept.insert(key).second) {
            return;
        }
    }
    removeStaleTemporaries(dir);
}

// errno tells why when it fails.
bool writeBytes(int fd, std::string_view bytes) {
    if (const int err = writeAll(fd, bytes.data(), bytes.size()); err != 0) {
        errno = err;
        return false;
    }
    return true;
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path path, Durability durability, Links links)
    : m_path(std::move(path)), m_dir(-1), m_file(-1), m_durability(durability) {
    const std::optional<fs::path> target = links == Links::Follow ? followLinks(m_path) : m_path;
    if (!target || !target->has_filename()) {
        fail();
    }
    m_name = target->filename().string();
    if (m_name == "." || m_name == "..") {
        fail();
    }
    const fs::path folder = target->has_parent_path() ? target->parent_path() : fs::path(".");
    m_dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dir.valid()) {
        fail(errno);
    }
    struct stat st {};
    const bool found = ::fstatat(m_dir.get(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) {
        fail(errno);
    }
    if (found && !(links == Links::Replace && S_ISLNK(st.st_mode))) { // a link to replace is no file
        if (!S_ISREG(st.st_mode)) {
            fail(S_ISDIR(st.st_mode) ? EISDIR : 0);
        }
        if (::faccessat(m_dir.get(), m_name.c_str(), W_OK, AT_EACCESS) != 0) {
            fail(errno);
        }
        m_replaced = st;
    }
    removeStaleTemporariesOnce(m_dir.get(), folder);

    // The kernel applies the umask to 0644 for a new file, as for any file the process creates.
    if (!g_namedOnly) {
        m_file.reset(::openat(m_dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
        if (!m_file.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            fail(errno);
        }
    }
    if (m_file.valid()) {
        // Held until the rename, also through the temporary name the file gets at the commit: the
        // stale-file sweep of other processes leaves a locked file alone.
        ::flock(m_file.get(), LOCK_EX | LOCK_NB);
    } else {
        m_file = createTemporaryFile(m_dir.get(), 0644, m_tempName);
        if (!m_file.valid()) {
            fail(errno);
        }
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::write(std::string_view bytes) {
    if (m_done) {
        fail();
    }
    if (m_buffer.size() + bytes.size() <= kBufferSize) {
        m_buffer += bytes;
        return;
    }
    if (!writeBytes(m_file.get(), m_buffer)) {
        fail(errno);
    }
    m_buffer.clear();
    if (bytes.size() >= kBufferSize) {
        if (!writeBytes(m_file.get(), bytes)) {
            fail(errno);
        }
    } else {
        m_buffer = bytes;
    }
}

bool AtomicFile::cloneStart(int fd, std::uint64_t length) {
    if (m_done || !m_buffer.empty() || ::lseek(m_file.get(), 0, SEEK_CUR) != 0) {
        fail();
    }
    if (::ioctl(m_file.get(), FICLONE, fd) != 0) {
        return false; // whatever the reason, the file is still empty
    }
    const auto end = static_cast<off_t>(length);
    if (::ftruncate(m_file.get(), end) != 0 || ::lseek(m_file.get(), end, SEEK_SET) != end) {
        fail(errno);
    }
    return true;
}

void AtomicFile::commit() {
    if (m_done) {
        fail();
    }
    flushToDisk();
    giveTemporaryName();
    renameIntoPlace();
}

void AtomicFile::commitInOrder(AtomicFile& first, AtomicFile& second) {
    if (first.m_done) {
        first.fail();
    }
    if (second.m_done) {
        second.fail();
    }
    try {
        first.flushToDisk();
        second.flushToDisk();
        first.giveTemporaryName();
        second.giveTemporaryName();
    } catch (...) {
        first.discard();
        second.discard();
        throw;
    }
    // Two renames in one folder of names that exist: only a process killed between them, or a
    // folder changed under us, can still leave the new first file beside the old second one.
    first.renameIntoPlace();
    second.renameIntoPlace();
}

void AtomicFile::useNamedTemporariesOnly(bool on) {
    g_namedOnly = on;
}

// The replaced file's owner and mode are given after the last write: a write by a process without
// the right to keep them clears the set-user-ID and set-group-ID bits.
void AtomicFile::flushToDisk() {
    if (!writeBytes(m_file.get(), m_buffer)) {
        fail(errno);
    }
    m_buffer.clear();
    if (m_replaced) {
        if (const int error = keepOwnerAndMode(m_file.get(), *m_replaced); error != 0) {
            fail(error);
        }
    }
    if (m_durability == Durability::ToDisk && ::fsync(m_file.get()) != 0) {
        fail(errno);
    }
}

// linkat cannot replace an existing name, so an unnamed file is first linked under a temporary
// name of its own and then renamed over the target.
void AtomicFile::giveTemporaryName() {
    const std::string self = "/proc/self/fd/" + std::to_string(m_file.get());
    for (int attempt = 0; m_tempName.empty() && attempt < kNameAttempts; ++attempt) {
        std::string name = temporaryName();
        int linked = ::linkat(AT_FDCWD, self.c_str(), m_dir.get(), name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) { // no /proc: needs the right to link by descriptor
            linked = ::linkat(m_file.get(), "", m_dir.get(), name.c_str(), AT_EMPTY_PATH);
        }
        if (linked == 0) {
            m_tempName = std::move(name);
        } else if (errno != EEXIST) {
            fail(errno);
        }
    }
    if (m_tempName.empty()) {
        fail();
    }
}

void AtomicFile::renameIntoPlace() {
    if (::renameat(m_dir.get(), m_tempName.c_str(), m_dir.get(), m_name.c_str()) != 0) {
        fail(errno);
    }
    m_tempName.clear();
    m_done = true;
    m_file.reset(-1);
}

void AtomicFile::discard() noexcept {
    if (!m_tempName.empty()) {
        ::unlinkat(m_dir.get(), m_tempName.c_str(), 0);
        m_tempName.clear();
    }
    m_file.reset(-1);
    m_buffer.clear();
    m_done = true;
}

void AtomicFile::fail(int error) {
    discard();
    throw FileCreateError(m_path.string(), std::error_code(error, std::generic_category()));
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         AtomicFile::Durability durability, AtomicFile::Links links) {
    AtomicFile file(path, durability, links);
    file.write(bytes);
    file.commit();
}

} // namespace platform::vcl
