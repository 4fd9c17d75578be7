#include "platform/archive/ZipArchive.h"

#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/Io.h"
#include "platform/vcl/RegularFile.h"
#include "platform/vcl/UniqueFd.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::archive {
namespace {

constexpr const char* kLibrary = "minizip";
constexpr const char* kDeflater = "igzip";
constexpr int kFastest = 1;
constexpr uLong kMadeByUnix = 3 << 8 | 20;    // file attributes are Unix modes; format 2.0
constexpr uLong kUtf8Names = 1 << 11;         // the language-encoding flag
constexpr std::size_t kWriteBuffer = 1 << 20; // the largest piece written in one call
// Direct I/O takes offsets, lengths and buffers in whole blocks of the device: 4 KiB covers the
// block sizes of the disks the archives live on; a larger one has the write refused, and buffered.
constexpr std::size_t kBlock = 4096;
constexpr std::string_view kEndSignature("PK\5\6", 4);
// A member's sizes and offsets are 32-bit without Zip64.
constexpr std::uint64_t kMaxMember = std::numeric_limits<std::uint32_t>::max() - 1;
// The end record's directory offset is 32 bits, its highest value meaning "see the Zip64 record";
// the library writes one past this (the member count likewise past ZipArchive::kMaxMembers).
constexpr std::uint64_t kMaxDirectoryOffset = 0xFFFFFFFE;
constexpr std::uint64_t kLocalHeader = 30; // before the name; the library writes no extra field
// 65,534 members with long names stay well below this; a larger directory is no archive of ours.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;
constexpr std::uint32_t kMemberMode = S_IFREG | 0644; // Unix attributes of every member

std::string errnoText(int code) {
    return std::generic_category().message(code);
}

const char* minizipText(int code) {
    switch (code) {
    case ZIP_ERRNO:
        return "input or output error";
    case ZIP_PARAMERROR:
        return "invalid parameter";
    case ZIP_BADZIPFILE:
        return "not a ZIP archive";
    case ZIP_INTERNALERROR:
        return "internal error";
    default:
        return "error";
    }
}

// Writes and cuts that reach an archive on disk pass here first; tests end the process at one, or
// have it fail with the errno the hook returns.
std::atomic<int (*)()> g_writeHook{nullptr};

int beforeWrite() {
    auto* hook = g_writeHook.load();
    return hook != nullptr ? hook() : 0;
}

void putLe32(char* at, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

std::uint64_t roundUp(std::uint64_t n, std::uint64_t to) {
    return (n + to - 1) / to * to;
}

struct FreeBytes {
    void operator()(char* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<char, FreeBytes>;

std::uint32_t le(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Reads n bytes at `at`; returns 0 or the errno of the failure (EIO when the file ends first).
int readAt(int fd, std::uint64_t at, char* data, std::size_t n) {
    return platform::vcl::readAll(fd, data, n, static_cast<off_t>(at));
}

// The end of an archive found sound: its central directory and everything after it.
struct ArchiveTail {
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t members = 0;
    std::string bytes; // from the directory's start to the end of the file
};

// An archive is added to only when what its end record says agrees with the file: the record ends
// the file, the directory it names lies just before it and holds exactly the members it counts,
// each starting before the directory. Returns why it does not, or an empty text.
std::string readSoundTail(int fd, std::uint64_t size, ArchiveTail& tail) {
    constexpr std::size_t kEndRecord = 22;
    if (size < kEndRecord) {
        return "it has no end record";
    }
    const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecord + 0xFFFF));
    std::string end(window, '\0');
    if (const int err = readAt(fd, size - window, end.data(), window); err != 0) {
        return errnoText(err);
    }
    // The last signature is the end record every reader takes.
    std::size_t at = window - kEndRecord + 1;
    while (at-- > 0 && std::string_view(end).substr(at, 4) != kEndSignature) {
    }
    if (at == static_cast<std::size_t>(-1)) {
        return "it has no end record";
    }
    const std::uint64_t recordAt = size - window + at;
    const std::uint32_t members = le(end, at + 10, 2);
    const std::uint64_t directorySize = le(end, at + 12, 4);
    const std::uint64_t directoryOffset = le(end, at + 16, 4);
    if (at + kEndRecord + le(end, at + 20, 2) != window) {
        return "its end record does not end the file";
    }
    // An earlier record whose comment reaches the end holds this one in its comment: a record
    // forged there would have the archive taken for another.
    for (std::size_t earlier = at; earlier-- > 0;) {
        if (std::string_view(end).substr(earlier, 4) == kEndSignature &&
            earlier + kEndRecord + le(end, earlier + 20, 2) == window) {
            return "an end record stands in the comment of another";
        }
    }
    if (le(end, at + 4, 2) != 0 || le(end, at + 6, 2) != 0 || le(end, at + 8, 2) != members) {
        return "it spans several disks";
    }
    if (members == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        return "it has Zip64 records";
    }
    if (directoryOffset + directorySize != recordAt) {
        return "its central directory does not end where its end record starts";
    }
    if (members == 0 && recordAt != 0) {
        return "it counts no members, yet bytes stand before its end record";
    }
    if (directorySize > kMaxDirectoryBytes) {
        return "its central directory is larger than an archive of ours can have";
    }
    tail.bytes.assign(static_cast<std::size_t>(size - directoryOffset), '\0');
    if (const int err = readAt(fd, directoryOffset, tail.bytes.data(), tail.bytes.size()); err != 0) {
        return errnoText(err);
    }
    const std::string_view directory = std::string_view(tail.bytes).substr(0, directorySize);
    constexpr std::size_t kEntry = 46;
    std::uint64_t found = 0;
    for (std::size_t entry = 0; entry < directory.size(); ++found) {
        if (directory.size() - entry < kEntry || directory.substr(entry, 4) != "PK\1\2") {
            return "its central directory is damaged";
        }
        const std::size_t length = kEntry + le(directory, entry + 28, 2) + le(directory, entry + 30, 2) +
                                   le(directory, entry + 32, 2);
        if (directory.size() - entry < length ||
            le(directory, entry + 42, 4) + kLocalHeader > directoryOffset) {
            return "its central directory is damaged";
        }
        entry += length;
    }
    if (found != members) {
        return "its end record counts " + std::to_string(members) + " members, its central directory " +
               std::to_string(found);
    }
    tail.directoryOffset = directoryOffset;
    tail.directorySize = directorySize;
    tail.members = members;
    return {};
}

// Whether a direct write to the file bypasses the page cache: then it is submitted whole and the
// file's size moves once, when it is done, so that a kill cannot cut it short. The file system
// tells so by the alignment it asks of direct I/O (ext4 with data=ordered or writeback, XFS).
// Where it tells none, O_DIRECT is refused, or accepted and served through the page cache a page
// at a time (tmpfs since Linux 6.6, ext4 with data=journal, FUSE), or, on btrfs, served so for
// compressed files; on each of these a kill was seen to cut such a write short. An alignment larger
// than the block the copy is cut to would have the direct write refused.
bool takesDirectWrites(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &st) != 0 || (st.stx_mask & STATX_DIOALIGN) == 0) {
        return false;
    }
    const auto fits = [](std::uint32_t align) { return align != 0 && kBlock % align == 0; };
    return fits(st.stx_dio_offset_align) && fits(st.stx_dio_mem_align);
}

// The archive's file as the library reads and writes it. Nothing reaches the disk while the
// library works: what it writes from the old central directory on (the new members, the directory
// and the end record) is kept in memory, and commit() puts it in place so that the file is a sound
// archive after every single write or cut, should the process be killed between them.
// A new archive stays in memory whole until it is handed to the atomic writer.
class ArchiveFile {
public:
    ArchiveFile(platform::vcl::UniqueFd& fd, std::uint64_t size, ArchiveTail tail)
        : m_fd(fd.release()), m_oldSize(size), m_base(tail.directoryOffset),
          m_directorySize(tail.directorySize), m_oldTail(std::move(tail.bytes)) {
        // The library writes the old directory again after the new members: room for it and a
        // batch of small members from the start spares copying it while it grows.
        m_tail.reserve(m_oldTail.size() + kWriteBuffer);
    }
    ArchiveFile() : m_fd(-1), m_oldSize(0), m_base(0), m_directorySize(0) {}
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    std::size_t read(void* data, std::size_t n) {
        auto* out = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < n) {
            const std::uint64_t at = m_pos + done;
            std::size_t got = 0;
            if (at >= m_base && at - m_base < m_tail.size()) {
                got = std::min<std::size_t>(n - done, m_tail.size() - (at - m_base));
                std::memcpy(out + done, m_tail.data() + (at - m_base), got);
            } else if (at >= m_base && at < m_oldSize) {
                got = std::min<std::size_t>(n - done, m_oldSize - at);
                std::memcpy(out + done, m_oldTail.data() + (at - m_base), got);
            } else if (at < m_base) {
                got = std::min<std::size_t>(n - done, m_base - at);
                if (const int err = readAt(m_fd.get(), at, out + done, got); err != 0) {
                    m_error = err;
                    break;
                }
            } else {
                break;
            }
            done += got;
        }
        m_pos += done;
        return done;
    }

    std::size_t write(const void* data, std::size_t n) {
        if (m_discard || m_error != 0) {
            return 0;
        }
        if (m_pos < m_base || m_pos - m_base > m_tail.size()) {
            m_error = EINVAL; // the library writes only from the old directory on, without gaps
            return 0;
        }
        const auto at = static_cast<std::size_t>(m_pos - m_base);
        m_tail.resize(std::max(m_tail.size(), at + n));
        std::memcpy(m_tail.data() + at, data, n);
        m_pos += n;
        return n;
    }

    void seek(std::uint64_t to) { m_pos = to; }
    std::uint64_t tell() const { return m_pos; }
    std::uint64_t size() const { return std::max(m_oldSize, m_base + m_tail.size()); }
    std::uint64_t newSize() const { return m_base + m_tail.size(); }
    // Where the old directory is kept while the new one is written: past the new end and past the
    // old one (a new end before the old one only if a comment of the old end record is dropped),
    // behind the zeros that make the copy whole blocks from a block's start to the file's end.
    std::uint64_t copyOffset() const { return copyStart() + copyLength() - m_oldTail.size(); }

    int error() const { return m_error; }
    int putBackError() const { return m_putBackError; }
    const std::string& bytes() const { return m_tail; } // of a new archive, or from base() on
    std::uint64_t base() const { return m_base; }       // where the old file's bytes stop counting
    int fd() const { return m_fd.get(); }
    bool grown() const { return m_tail != m_oldTail; }

    // From now on writes fail and nothing more reaches the file.
    void discard() { m_discard = true; }

    // Puts what was written in place of the old directory:
    // 1. a copy of the old directory and its end record, pointing at the copy, past the new end,
    //    where it is the file's last end record: every reader finds the old archive there;
    // 2. the new members, directory and end record over the old directory, all before the copy;
    // 3. the cut at the new end, when the new end record is whole.
    // Each step is done before the next one starts, so a process killed anywhere leaves the old
    // archive or the new one; the page cache keeps the order of the calls for every reader, and
    // only a power failure would ask for flushes in between. The copy is the one write that takes
    // the file's end far past the old end record, so it must not stop partway (writeCopy); the
    // later writes fall before the copy, and the cut is one change of the size. Returns false,
    // with error() telling why, when a step fails; the file is then put back as it was.
    bool commit() {
        if (!grown()) {
            return true;
        }
        const std::uint64_t newEnd = newSize();
        const auto length = static_cast<std::size_t>(copyLength());
        const AlignedBytes copy(static_cast<char*>(std::aligned_alloc(kBlock, length)));
        if (!copy) {
            m_error = ENOMEM;
            return putBack(false);
        }
        // Zeros, then the old directory and its end record, which names the copied directory.
        const std::size_t padding = length - m_oldTail.size();
        std::memset(copy.get(), 0, padding);
        std::memcpy(copy.get() + padding, m_oldTail.data(), m_oldTail.size());
        putLe32(copy.get() + padding + m_directorySize + 16, copyOffset());
        if (!writeCopy(copyStart(), copy.get(), length)) {
            return putBack(false);
        }
        for (std::size_t at = 0; at < m_tail.size(); at += kWriteBuffer) {
            if (!writeAll(m_base + at, m_tail.data() + at, std::min(kWriteBuffer, m_tail.size() - at))) {
                return putBack(true);
            }
        }
        return cut(newEnd) || putBack(true);
    }

    bool closeFd() {
        if (m_fd.valid() && !m_fd.close()) {
            m_error = m_error != 0 ? m_error : errno;
            return false;
        }
        return true;
    }

private:
    // The copy starts at a block past both ends and spans whole blocks.
    std::uint64_t copyStart() const { return roundUp(std::max(newSize(), m_oldSize), kBlock); }
    std::uint64_t copyLength() const { return roundUp(m_oldTail.size(), kBlock); }

    // The old directory goes back over whatever was written (the copy still ends the file), then
    // the cut takes the copy (and the zeros before it) away.
    bool putBack(bool overwritten) {
        const int error = m_error;
        if (!(overwritten ? writeAll(m_base, m_oldTail.data(), m_oldTail.size()) : true) || !cut(m_oldSize)) {
            m_putBackError = m_error;
        }
        m_error = error;
        return false;
    }

    bool cut(std::uint64_t size) {
        m_error = beforeWrite();
        if (m_error == 0 && ::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0) {
            m_error = errno;
        }
        return m_error == 0;
    }

    bool writeAll(std::uint64_t at, const char* data, std::size_t n) {
        return (m_error = beforeWrite()) == 0 && writeFrom(at, data, n, 0);
    }

    // The copy in one direct write. A buffered write of many pages stops between two pages when
    // the process is killed, leaving the file ending in part of the copy, its end record lost
    // beyond a reader's search; a direct write on ext4 or XFS is submitted whole and waited for
    // without regard to signals, and the file's size moves once, when it is done. The buffer was
    // just filled, so its pages are in memory and are pinned without a fault that a kill could
    // stop. On a file system that takes no real direct write and clones no file (tmpfs, ext4 with
    // data=journal, FUSE) the copy goes through the page cache, whether O_DIRECT is refused
    // (EINVAL) or accepted, and only there a kill inside this write can still leave it cut short.
    bool writeCopy(std::uint64_t at, const char* data, std::size_t n) {
        if ((m_error = beforeWrite()) != 0) {
            return false;
        }
        std::size_t done = 0;
        const int flags = ::fcntl(m_fd.get(), F_GETFL);
        if (flags != -1 && ::fcntl(m_fd.get(), F_SETFL, flags | O_DIRECT) == 0) {
            const ssize_t moved = platform::vcl::writeSome(m_fd.get(), data, n, static_cast<off_t>(at));
            const int err = errno;
            if (::fcntl(m_fd.get(), F_SETFL, flags) != 0) {
                m_error = errno;
                return false;
            }
            if (moved < 0 && err != EINVAL) {
                m_error = err;
                return false;
            }
            done = moved > 0 ? static_cast<std::size_t>(moved) : 0;
        }
        return writeFrom(at, data, n, done);
    }

    // Writes bytes [done, n) of `data` through the page cache.
    bool writeFrom(std::uint64_t at, const char* data, std::size_t n, std::size_t done) {
        m_error = platform::vcl::writeAll(m_fd.get(), data + done, n - done, static_cast<off_t>(at + done));
        return m_error == 0;
    }

    platform::vcl::UniqueFd m_fd;
    std::uint64_t m_pos = 0;
    const std::uint64_t m_oldSize;
    const std::uint64_t m_base; // where the old directory starts and the new members go
    const std::uint64_t m_directorySize;
    std::string m_oldTail; // the old directory, end record and comment
    std::string m_tail;    // what the library wrote from m_base on
    bool m_discard = false;
    int m_error = 0;
    int m_putBackError = 0;
};

// The library's file functions, all on the one ArchiveFile passed as `opaque`.
ArchiveFile& fileOf(voidpf opaque) {
    return *static_cast<ArchiveFile*>(opaque);
}

voidpf ZCALLBACK openFile(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK readFile(voidpf opaque, voidpf, void* data, uLong n) {
    return static_cast<uLong>(fileOf(opaque).read(data, n));
}

uLong ZCALLBACK writeFile(voidpf opaque, voidpf, const void* data, uLong n) {
    return static_cast<uLong>(fileOf(opaque).write(data, n));
}

ZPOS64_T ZCALLBACK tellFile(voidpf opaque, voidpf) {
    return fileOf(opaque).tell();
}

long ZCALLBACK seekFile(voidpf opaque, voidpf, ZPOS64_T at, int origin) {
    ArchiveFile& file = fileOf(opaque);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        file.seek(at);
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        file.seek(file.tell() + at);
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
        file.seek(file.size() + at);
        return 0;
    default:
        return -1;
    }
}

// The descriptor stays open: what the library wrote is put in place after it.
int ZCALLBACK closeFile(voidpf opaque, voidpf) {
    return fileOf(opaque).error() == 0 ? 0 : -1;
}

int ZCALLBACK testFile(voidpf opaque, voidpf) {
    return fileOf(opaque).error();
}

zlib_filefunc64_def fileFunctions(ArchiveFile& file) {
    zlib_filefunc64_def f{};
    f.zopen64_file = openFile;
    f.zread_file = readFile;
    f.zwrite_file = writeFile;
    f.ztell64_file = tellFile;
    f.zseek64_file = seekFile;
    f.zclose_file = closeFile;
    f.zerror_file = testFile;
    f.opaque = &file;
    return f;
}

[[noreturn]] void failErrno(const std::string& what, int code) {
    throw platform::vcl::PlatformError(kLibrary, code, what + ": " + errnoText(code));
}

// A file of the folder that has no deflated copy: read through the one bounded reader, never
// through a symbolic link planted in its place.
std::string readMember(const std::filesystem::path& path) {
    platform::vcl::FileReadFailure failure{};
    auto bytes =
        platform::vcl::readRegularFile(path, kMaxMember, &failure, platform::vcl::LinkPolicy::Refuse);
    if (bytes) {
        return std::move(*bytes);
    }
    const std::string what = "Cannot read file " + path.string() + ": ";
    switch (failure) {
    case platform::vcl::FileReadFailure::NotRegular:
        throw platform::vcl::PlatformError(kLibrary, EINVAL,
                                           what + "not a regular file (a folder, device or symbolic link)");
    case platform::vcl::FileReadFailure::TooLarge:
        throw platform::vcl::PlatformError(kLibrary, EFBIG, what + "too large for the archive");
    case platform::vcl::FileReadFailure::Missing:
        throw platform::vcl::PlatformError(kLibrary, ENOENT, what + "missing or not to be opened");
    default:
        throw platform::vcl::PlatformError(kLibrary, EIO, what + errnoText(EIO));
    }
}

// The member's time: the file's modification time in local time, as ZIP keeps it (1980 onwards).
tm_zip memberTime(std::time_t modified) {
    std::tm local{};
    if (localtime_r(&modified, &local) == nullptr || local.tm_year < 80) {
        local = std::tm{};
        local.tm_year = 80;
        local.tm_mday = 1;
    }
    tm_zip t{};
    t.tm_sec = static_cast<uInt>(local.tm_sec);
    t.tm_min = static_cast<uInt>(local.tm_min);
    t.tm_hour = static_cast<uInt>(local.tm_hour);
    t.tm_mday = static_cast<uInt>(local.tm_mday);
    t.tm_mon = static_cast<uInt>(local.tm_mon);
    t.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return t;
}

} // namespace

DeflatedFile DeflatedFile::deflate(std::string_view bytes) {
    if (bytes.size() > kMaxMember) {
        throw platform::vcl::PlatformError(kDeflater, EFBIG, "Cannot deflate: too large for the archive");
    }
    // igzip's level 1 in one call: a raw deflate stream, a tenth of zlib's time on map tiles and
    // no larger. Its hash tables and the room to deflate into are kept per thread between files,
    // since tiles are deflated on several threads at once; the member gets just the bytes made.
    thread_local std::vector<std::uint8_t> tables(ISAL_DEF_LVL1_DEFAULT);
    thread_local std::string room;
    // What cannot shrink is stored: the bytes, a block header per 64 KiB and the stream's header.
    const std::size_t bound = bytes.size() + 5 * (bytes.size() / 0xFFFF + 1) + ISAL_DEF_MAX_HDR_SIZE + 64;
    if (room.size() < bound) {
        room.resize(bound);
    }
    auto* in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data())); // only read
    isal_zstream z{};
    isal_deflate_stateless_init(&z);
    z.level = kFastest;
    z.level_buf = tables.data();
    z.level_buf_size = static_cast<std::uint32_t>(tables.size());
    z.gzip_flag = IGZIP_DEFLATE;
    z.flush = NO_FLUSH;
    z.end_of_stream = 1;
    z.next_in = in;
    z.avail_in = static_cast<std::uint32_t>(bytes.size());
    z.next_out = reinterpret_cast<std::uint8_t*>(room.data());
    z.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(bound, kMaxMember));
    const int err = isal_deflate_stateless(&z);
    if (err != COMP_OK) {
        throw platform::vcl::PlatformError(kDeflater, err, "Cannot deflate");
    }
    DeflatedFile out;
    out.m_data.assign(room.data(), static_cast<std::size_t>(z.total_out));
    out.m_crc = crc32_gzip_refl(0, in, bytes.size()); // the reflected CRC-32 of gzip and ZIP
    out.m_size = bytes.size();
    return out;
}

struct ZipArchive::Impl {
    std::filesystem::path path;
    std::optional<platform::vcl::AtomicFile> replacement; // of a new archive, committed when it closes
    std::unique_ptr<ArchiveFile> file;
    zlib_filefunc64_def functions{};
    zipFile zip = nullptr;
    std::uint64_t members = 0; // old and new
    tm_zip time{};             // of every member this packing adds

    ~Impl() {
        if (zip != nullptr) {
            abandon();
        }
    }

    // Drops what was written (nothing of it reached the file unless a commit failed, and a failed
    // commit puts the file back itself) and closes the file. Returns what could not be put back,
    // or an empty text.
    std::string putBack() {
        replacement.reset(); // nothing replaces the target
        std::string left;
        if (file->putBackError() != 0) {
            left = "; the archive could not be put back as it was: " + errnoText(file->putBackError());
        }
        file->discard();
        file->closeFd();
        return left;
    }

    // Stops the library without finishing the file, then puts the file back.
    std::string abandon() {
        file->discard();
        zipClose(zip, nullptr); // frees the library's state; nothing reaches the file any more
        zip = nullptr;
        return putBack();
    }

    // Undoes the archive and throws: `code` is an errno value when `isErrno`, else the library's.
    [[noreturn]] void fail(const std::string& what, int code, bool isErrno = false) {
        const int fileError = file->error();
        const std::string reason = isErrno          ? errnoText(code)
                                   : fileError != 0 ? errnoText(fileError)
                                                    : minizipText(code);
        const long reported = isErrno || fileError == 0 ? code : fileError;
        const std::string left = zip != nullptr ? abandon() : putBack();
        throw platform::vcl::PlatformError(kLibrary, reported, what + ": " + reason + left);
    }

    // Undoes the archive and throws what cannot be done without Zip64.
    [[noreturn]] void refuse(const std::string& what, const std::string& why) {
        const std::string left = zip != nullptr ? abandon() : putBack();
        throw platform::vcl::PlatformError(kLibrary, EFBIG, what + ": " + why + left);
    }

    // Hands the file to the library.
    void start(int mode) {
        time = memberTime(std::time(nullptr));
        functions = fileFunctions(*file);
        zip = zipOpen2_64(path.c_str(), mode, nullptr, &functions);
        if (zip == nullptr) {
            fail("Cannot open archive " + path.string(), ZIP_BADZIPFILE);
        }
    }

    // The grown archive written beside the old one, which it starts as a clone of, and renamed
    // over it by the atomic writer: a kill before the rename leaves the old archive. Returns false,
    // having touched nothing, where the file system cannot clone the old file. The write hook is
    // called before the new members are written and before the rename. Not flushed to the disk,
    // as growing in place is not: a flush per packing doubled the packing's time on btrfs.
    bool growBeside(const std::string& what) {
        platform::vcl::AtomicFile grown(path, platform::vcl::AtomicFile::Durability::Scratch,
                                        platform::vcl::AtomicFile::Links::Replace);
        if (!grown.cloneStart(file->fd(), file->base())) {
            return false;
        }
        if (const int err = beforeWrite(); err != 0) {
            fail(what, err, true);
        }
        grown.write(file->bytes());
        if (const int err = beforeWrite(); err != 0) {
            fail(what, err, true);
        }
        grown.commit();
        return true;
    }

    void add(const std::string& name, const DeflatedFile& deflated, const std::filesystem::path& source) {
        const std::string what = "Cannot add " + source.string() + " to " + path.string();
        if (deflated.data().size() > kMaxMember || deflated.size() > kMaxMember) {
            fail(what, EFBIG, true);
        }
        // An archive without Zip64: the member must leave the directory where 32 bits reach it.
        if (members >= kMaxMembers) {
            refuse(what,
                   "an archive without Zip64 holds at most " + std::to_string(kMaxMembers) + " members");
        }
        if (file->tell() + kLocalHeader + name.size() + deflated.data().size() > kMaxDirectoryOffset) {
            refuse(what, "an archive without Zip64 ends its members before 4 GiB");
        }
        zip_fileinfo info{};
        info.tmz_date = time;
        info.external_fa = static_cast<uLong>(kMemberMode) << 16;
        int err = zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, kFastest, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, kUtf8Names, 0);
        if (err == ZIP_OK && !deflated.data().empty()) {
            err = zipWriteInFileInZip(zip, deflated.data().data(),
                                      static_cast<unsigned>(deflated.data().size()));
        }
        if (err == ZIP_OK) {
            err = zipCloseFileInZipRaw64(zip, deflated.size(), deflated.crc());
        }
        if (err != ZIP_OK || file->error() != 0) {
            fail(what, err);
        }
        ++members;
    }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipArchive ZipArchive::create(const std::filesystem::path& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // Fails at once when the file cannot be made; a link in the archive's place gives way to it.
    impl->replacement.emplace(path, platform::vcl::AtomicFile::Durability::ToDisk,
                              platform::vcl::AtomicFile::Links::Replace);
    impl->file = std::make_unique<ArchiveFile>();
    impl->start(APPEND_STATUS_CREATE);
    return ZipArchive(std::move(impl));
}

ZipArchive ZipArchive::open(const std::filesystem::path& path) {
    // Not through a link: an archive is never written in a place outside its folder.
    platform::vcl::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const std::string what = "Cannot open archive " + path.string();
    if (!fd.valid()) {
        if (errno == ELOOP) {
            throw platform::vcl::PlatformError(kLibrary, ELOOP,
                                               what + ": a symbolic link stands in its place");
        }
        failErrno(what, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        failErrno(what, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw platform::vcl::PlatformError(kLibrary, EINVAL, what + ": not a regular file");
    }
    ArchiveTail tail;
    if (const std::string why = readSoundTail(fd.get(), static_cast<std::uint64_t>(st.st_size), tail);
        !why.empty()) {
        throw platform::vcl::PlatformError(kLibrary, ZIP_BADZIPFILE,
                                           what + ": not a ZIP archive (" + why + ")");
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->members = tail.members;
    const std::uint64_t base = tail.directoryOffset;
    impl->file = std::make_unique<ArchiveFile>(fd, static_cast<std::uint64_t>(st.st_size), std::move(tail));
    // The library takes an archive without members for no archive at all: it is written anew from
    // where its directory would start.
    impl->file->seek(impl->members == 0 ? base : 0);
    impl->start(impl->members == 0 ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
    return ZipArchive(std::move(impl));
}

void ZipArchive::addFiles(const std::filesystem::path& folder, const std::vector<std::string>& names,
                          const DeflatedFiles& deflated) {
    Impl& impl = *m_impl;
    if (impl.zip == nullptr) {
        throw platform::vcl::PlatformError(kLibrary, EINVAL,
                                           "Cannot add to archive " + impl.path.string() + ": it is closed");
    }
    for (const std::string& name : names) {
        const std::filesystem::path source = folder / name;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            impl.fail("Cannot add " + source.string() + " to " + impl.path.string() + ": not a file name",
                      EINVAL, true);
        }
        if (const auto found = deflated.find(name); found != deflated.end()) {
            impl.add(name, found->second, source);
            continue;
        }
        DeflatedFile now;
        try {
            now = DeflatedFile::deflate(readMember(source));
        } catch (const platform::vcl::PlatformError& e) {
            const std::string left = impl.abandon();
            throw platform::vcl::PlatformError(e.library(), e.code(), e.what() + left);
        }
        impl.add(name, now, source);
    }
}

void ZipArchive::close() {
    Impl& impl = *m_impl;
    if (impl.zip == nullptr) {
        return;
    }
    const std::string what = "Cannot write archive " + impl.path.string();
    const int err = zipClose(impl.zip, nullptr);
    impl.zip = nullptr;
    if (err != ZIP_OK || impl.file->error() != 0) {
        impl.fail(what, err);
    }
    if (impl.replacement) {
        impl.replacement->write(impl.file->bytes());
        impl.replacement->commit();
        impl.replacement.reset();
        return;
    }
    // While it grows, the archive keeps its old directory past the new end, where the end record's
    // 32-bit offset must still reach it.
    if (impl.file->copyOffset() > kMaxDirectoryOffset) {
        impl.refuse(what, "an archive without Zip64 ends its members before 4 GiB");
    }
    if (impl.file->grown() && !takesDirectWrites(impl.file->fd()) && impl.growBeside(what)) {
        impl.file->closeFd(); // the old file, replaced
        return;
    }
    if (!impl.file->commit()) {
        impl.fail(what, impl.file->error(), true);
    }
    if (!impl.file->closeFd()) {
        failErrno(what, impl.file->error()); // the archive is whole: only the descriptor failed
    }
}

void ZipArchive::setWriteHook(int (*hook)()) {
    g_writeHook = hook;
}

} // namespace platform::archive
