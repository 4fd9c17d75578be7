#include "platform/archive/ZipArchive.h"

#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::archive {
namespace {

constexpr const char* kLibrary = "minizip";
constexpr const char* kDeflater = "igzip";
constexpr int kFastest = 1;
constexpr uLong kMadeByUnix = 3 << 8 | 20; // file attributes are Unix modes; format 2.0
constexpr uLong kUtf8Names = 1 << 11;      // the language-encoding flag
constexpr std::size_t kWriteBuffer = 1 << 20;
// The whole of an archive without members: its end record.
constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};
// A member's sizes and offsets are 32-bit without Zip64.
constexpr std::uint64_t kMaxMember = std::numeric_limits<std::uint32_t>::max() - 1;
// The end record's member count and directory offset are 16 and 32 bits, their highest values
// meaning "see the Zip64 record"; the library writes one past these.
constexpr std::uint64_t kMaxMembers = 0xFFFE;
constexpr std::uint64_t kMaxDirectoryOffset = 0xFFFFFFFE;
constexpr std::uint64_t kLocalHeader = 30; // before the name; the library writes no extra field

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

// The archive's file as the library reads and writes it. Writes are gathered in memory and reach
// the file in large pieces (the library writes a header field at a time, and goes back to a
// member's header once its data are written). Before a piece covers bytes that the file held when
// it was opened, those bytes are kept, so that undo() can put the file back as it was.
// A new archive stays in memory whole until it is handed to the atomic writer.
class ArchiveFile {
public:
    ArchiveFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size), m_originalSize(size) {}
    ArchiveFile() : m_fd(-1), m_size(0), m_originalSize(0), m_inMemory(true) {}
    ~ArchiveFile() { closeFd(); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    std::size_t read(void* data, std::size_t n) {
        if (m_inMemory) {
            const std::size_t got =
                m_pos < m_buffer.size() ? std::min<std::size_t>(n, m_buffer.size() - m_pos) : 0;
            std::memcpy(data, m_buffer.data() + m_pos, got);
            m_pos += got;
            return got;
        }
        if (!flush()) {
            return 0;
        }
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got =
                ::pread(m_fd, static_cast<char*>(data) + done, n - done, offset(m_pos + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                m_error = errno;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        m_pos += done;
        return done;
    }

    std::size_t write(const void* data, std::size_t n) {
        if (m_discard || m_error != 0) {
            return 0;
        }
        const auto* bytes = static_cast<const char*>(data);
        if (m_inMemory) {
            if (m_pos > m_buffer.size()) {
                return 0;
            }
            m_buffer.resize(std::max<std::size_t>(m_buffer.size(), m_pos + n));
            std::memcpy(m_buffer.data() + m_pos, bytes, n);
            m_pos += n;
            m_size = m_buffer.size();
            return n;
        }
        const std::uint64_t bufferEnd = m_bufferAt + m_buffer.size();
        if (!m_buffer.empty() && m_pos >= m_bufferAt && m_pos + n <= bufferEnd) {
            // A header written again while its member is still in memory.
            std::memcpy(m_buffer.data() + (m_pos - m_bufferAt), bytes, n);
            m_pos += n;
            return n;
        }
        if (m_buffer.empty() || m_pos != bufferEnd) {
            if (!flush()) {
                return 0;
            }
            m_bufferAt = m_pos;
        }
        m_buffer.append(bytes, n);
        m_pos += n;
        m_size = std::max(m_size, m_pos);
        if (m_buffer.size() >= kWriteBuffer && !flush()) {
            return 0;
        }
        return n;
    }

    void seek(std::uint64_t to) { m_pos = to; }
    std::uint64_t tell() const { return m_pos; }
    std::uint64_t size() const { return m_size; }

    bool flush() {
        if (m_inMemory || m_buffer.empty()) {
            return m_error == 0;
        }
        const bool ok = writeOut(m_bufferAt, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return ok;
    }

    int error() const { return m_error; }
    const std::string& bytes() const { return m_buffer; } // of an archive kept in memory

    // From now on writes fail and nothing more reaches the file.
    void discard() {
        m_discard = true;
        m_buffer.clear();
    }

    // Truncates what was added and writes back the bytes that were covered. Returns false, with
    // error() telling why, when the file could not be put back.
    bool undo() {
        discard();
        if (!m_touched) {
            return true;
        }
        if (::ftruncate(m_fd, offset(m_originalSize)) != 0) {
            m_error = errno;
            return false;
        }
        // Nothing kept: the file was only added to.
        return m_kept.empty() || writeAll(m_keptFrom, m_kept.data(), m_kept.size());
    }

    bool closeFd() {
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0) {
            m_error = m_error != 0 ? m_error : errno;
            return false;
        }
        return true;
    }

private:
    static off_t offset(std::uint64_t at) { return static_cast<off_t>(at); }

    bool writeOut(std::uint64_t at, const char* data, std::size_t n) {
        if (at < m_originalSize && !keep(at, std::min<std::uint64_t>(at + n, m_originalSize))) {
            return false;
        }
        m_touched = true;
        return writeAll(at, data, n);
    }

    bool writeAll(std::uint64_t at, const char* data, std::size_t n) {
        return whole(
            n, [&](std::size_t done) { return ::pwrite(m_fd, data + done, n - done, offset(at + done)); });
    }

    bool readAll(std::uint64_t at, char* data, std::size_t n) {
        return whole(
            n, [&](std::size_t done) { return ::pread(m_fd, data + done, n - done, offset(at + done)); });
    }

    // Repeats a read or write until all n bytes are done; false, with error()
    // set, when one fails or the file ends first.
    template <typename Step> bool whole(std::size_t n, Step step) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t moved = step(done);
            if (moved < 0 && errno == EINTR) {
                continue;
            }
            if (moved <= 0) {
                m_error = moved < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(moved);
        }
        return true;
    }

    // Keeps the file's own bytes [from, to) together with those kept before. The kept range is
    // one run: bytes between two written pieces were never written, so they are read as they were.
    bool keep(std::uint64_t from, std::uint64_t to) {
        if (m_kept.empty()) {
            m_kept.resize(to - from);
            m_keptFrom = from;
            return readAll(from, m_kept.data(), m_kept.size()) || (m_kept.clear(), false);
        }
        const std::uint64_t keptTo = m_keptFrom + m_kept.size();
        if (from < m_keptFrom) {
            std::string before(m_keptFrom - from, '\0');
            if (!readAll(from, before.data(), before.size())) {
                return false;
            }
            m_kept.insert(0, before);
            m_keptFrom = from;
        }
        if (to > keptTo) {
            std::string after(to - keptTo, '\0');
            if (!readAll(keptTo, after.data(), after.size())) {
                return false;
            }
            m_kept += after;
        }
        return true;
    }

    int m_fd;
    std::uint64_t m_pos = 0;
    std::uint64_t m_size;
    const std::uint64_t m_originalSize;
    std::string m_buffer;
    std::uint64_t m_bufferAt = 0;
    std::string m_kept; // the file's own bytes from m_keptFrom that writes have covered
    std::uint64_t m_keptFrom = 0;
    bool m_touched = false; // a write reached the file
    bool m_discard = false;
    const bool m_inMemory = false;
    int m_error = 0;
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

// The descriptor stays open: the archive may still have to be undone.
int ZCALLBACK closeFile(voidpf opaque, voidpf) {
    return fileOf(opaque).flush() ? 0 : -1;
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

// Closes a descriptor on every path.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// A regular file's bytes, at most the largest member an archive without Zip64 holds.
std::string readRegularFile(const std::filesystem::path& path) {
    const std::string what = "Cannot read file " + path.string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failErrno(what, errno);
    }
    const FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failErrno(what, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw platform::vcl::PlatformError(kLibrary, EINVAL, what + ": not a regular file");
    }
    // Read to the end, whatever the size said: a file may grow, and some report no size at all.
    std::string bytes(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kMaxMember + 1) + 1,
                      '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > kMaxMember) {
                throw platform::vcl::PlatformError(kLibrary, EFBIG, what + ": too large for the archive");
            }
            bytes.resize(std::min<std::size_t>(2 * done, kMaxMember + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failErrno(what, errno);
        }
        if (got == 0) {
            bytes.resize(done);
            return bytes;
        }
        done += static_cast<std::size_t>(got);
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

// The member count in an archive's end record, found from the end (a comment may follow it); 0
// when there is none, and the library then refuses the file.
std::uint64_t membersOf(ArchiveFile& file) {
    constexpr std::size_t kEndRecord = 22;
    const auto tail = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kEndRecord + 0xFFFF));
    std::string bytes(tail, '\0');
    file.seek(file.size() - tail);
    if (tail < kEndRecord || file.read(bytes.data(), tail) != tail) {
        return 0;
    }
    for (std::size_t at = tail - kEndRecord + 1; at-- > 0;) {
        if (bytes.compare(at, 4, kEmptyZip, 4) == 0) {
            return static_cast<unsigned char>(bytes[at + 10]) | static_cast<unsigned char>(bytes[at + 11])
                                                                    << 8;
        }
    }
    return 0;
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

    ~Impl() {
        if (zip != nullptr) {
            abandon();
        }
    }

    // Undoes what was written (a new archive is dropped) and closes the file. Returns what
    // could not be undone, or an empty text.
    std::string putBack() {
        std::string left;
        if (replacement) {
            replacement.reset(); // nothing replaces the target
        } else if (!file->undo()) {
            left = "; the archive could not be put back as it was: " + errnoText(file->error());
        }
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
        functions = fileFunctions(*file);
        zip = zipOpen2_64(path.c_str(), mode, nullptr, &functions);
        if (zip == nullptr) {
            fail("Cannot open archive " + path.string(), ZIP_BADZIPFILE);
        }
    }

    void add(const std::string& name, const struct stat& st, const DeflatedFile& deflated,
             const std::filesystem::path& source) {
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
        info.tmz_date = memberTime(st.st_mtime);
        info.external_fa = static_cast<uLong>(st.st_mode & 0xFFFF) << 16;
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
    impl->replacement.emplace(path); // fails at once when the file cannot be made
    impl->file = std::make_unique<ArchiveFile>();
    impl->start(APPEND_STATUS_CREATE);
    return ZipArchive(std::move(impl));
}

ZipArchive ZipArchive::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        return create(path);
    }
    const std::string what = "Cannot open archive " + path.string();
    if (fd < 0) {
        failErrno(what, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        failErrno(what, code);
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->file = std::make_unique<ArchiveFile>(fd, static_cast<std::uint64_t>(st.st_size));
    // The library takes an archive without members for no archive at all (its end record lies at
    // offset 0); such an archive is written anew over its end record instead.
    char end[sizeof kEmptyZip] = {};
    const bool empty = st.st_size == sizeof kEmptyZip && impl->file->read(end, sizeof end) == sizeof end &&
                       std::memcmp(end, kEmptyZip, sizeof end) == 0;
    impl->members = empty ? 0 : membersOf(*impl->file);
    impl->file->seek(0);
    impl->start(empty ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
    return ZipArchive(std::move(impl));
}

void ZipArchive::addFolderFiles(const std::filesystem::path& folder, const DeflatedFiles& deflated) {
    Impl& impl = *m_impl;
    if (impl.zip == nullptr) {
        throw platform::vcl::PlatformError(kLibrary, EINVAL,
                                           "Cannot add to archive " + impl.path.string() + ": it is closed");
    }
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        impl.fail("Cannot list folder " + folder.string(), ec.value(), true);
    }
    std::sort(files.begin(), files.end());

    for (const auto& path : files) {
        const std::string what = "Cannot add " + path.string();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            impl.fail(what, errno, true);
        }
        const std::string name = path.filename().string();
        const auto found = deflated.find(name);
        if (found != deflated.end() && found->second.size() == static_cast<std::uint64_t>(st.st_size)) {
            impl.add(name, st, found->second, path);
            continue;
        }
        DeflatedFile now;
        try {
            now = DeflatedFile::deflate(readRegularFile(path));
        } catch (const platform::vcl::PlatformError& e) {
            const std::string left = impl.abandon();
            throw platform::vcl::PlatformError(e.library(), e.code(), e.what() + left);
        }
        impl.add(name, st, now, path);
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
    if (!impl.file->closeFd()) {
        failErrno(what, impl.file->error()); // too late to undo: the archive keeps what was written
    }
}

} // namespace platform::archive
