#include "platform/vcl/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::vcl {
namespace {

constexpr std::string_view kTempStart = ".~tmp#";
constexpr std::string_view kTempEnd = "#~";
constexpr std::size_t kTempRandom = 8;
// A named temporary file at least this old and not locked is a leftover of a killed process. A
// younger one may belong to a writer that has created its file and not yet locked it.
constexpr std::time_t kStaleSeconds = 60;
constexpr int kNameAttempts = 100;

// Opens a leftover only to test its locks, which any access mode allows: a killed save of a file its
// owner may only write leaves a copy of that mode.
UniqueFd openForLockTest(int dir, const char* name) {
    for (const int access : {O_RDONLY, O_WRONLY}) {
        UniqueFd fd(::openat(dir, name, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.valid() || errno != EACCES) {
            return fd;
        }
    }
    return UniqueFd(-1);
}

// Whether a record lock of any kind is held on the file. A lock of an open file description sees
// the traditional locks of this process too; the older query serves kernels without it. A file
// system that cannot answer counts as holding one.
bool heldUnderRecordLock(int fd) {
    for (const int query : {F_OFD_GETLK, F_GETLK}) {
        struct flock lock {};
        lock.l_type = F_WRLCK; // conflicts with every lock, shared or exclusive
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, query, &lock) == 0) {
            return lock.l_type != F_UNLCK;
        }
        if (errno != EINVAL) {
            return true;
        }
    }
    return true;
}

} // namespace

bool isTemporaryName(std::string_view name) {
    if (name.size() != kTempStart.size() + kTempRandom + kTempEnd.size() || !name.starts_with(kTempStart) ||
        !name.ends_with(kTempEnd)) {
        return false;
    }
    for (const char c : name.substr(kTempStart.size(), kTempRandom)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

std::string temporaryName() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char random[kTempRandom];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet: a counter and the clock do, as O_EXCL and the retries catch a collision.
        static std::atomic<unsigned long long> counter{0};
        auto v =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (counter++ * 0x9E3779B97F4A7C15ull) ^ static_cast<unsigned long long>(::getpid());
        for (unsigned char& b : random) {
            b = static_cast<unsigned char>(v);
            v = (v >> 8) | (v << 56);
        }
    }
    std::string name(kTempStart);
    for (const unsigned char b : random) {
        name += kAlphabet[b % 36];
    }
    name += kTempEnd;
    return name;
}

UniqueFd createTemporaryFile(int dir, mode_t mode, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = temporaryName();
        UniqueFd file(::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file.valid()) {
            // A file system without locks leaves the file unlocked; the sweep cannot lock it either
            // and so leaves it alone.
            ::flock(file.get(), LOCK_EX | LOCK_NB);
            name = std::move(candidate);
            return file;
        }
        if (errno != EEXIST) {
            return file;
        }
    }
    errno = EEXIST;
    return UniqueFd(-1);
}

void removeStaleTemporaries(int dir) {
    UniqueFd listFd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd.valid()) {
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> list(::fdopendir(listFd.get()), ::closedir);
    if (!list) {
        return;
    }
    listFd.release(); // the listing owns it now
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(list.get())) {
        if (!isTemporaryName(entry->d_name)) {
            continue;
        }
        struct stat es {};
        if (::fstatat(dir, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(es.st_mode) ||
            now - es.st_mtime < kStaleSeconds) {
            continue;
        }
        const UniqueFd fd = openForLockTest(dir, entry->d_name);
        if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && !heldUnderRecordLock(fd.get())) {
            ::unlinkat(dir, entry->d_name, 0);
        }
    }
}

} // namespace platform::vcl
