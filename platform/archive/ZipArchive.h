#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::archive {

// A file's bytes deflated ahead of the archive they will join (raw deflate at the fastest level),
// with their CRC-32 and size taken from the same bytes. A packing copies them as they are, so the
// file is neither read back nor deflated a second time.
class DeflatedFile {
public:
    // Throws platform::vcl::PlatformError when the deflater cannot be had (out of memory) or the
    // bytes are too many for an archive without Zip64.
    static DeflatedFile deflate(std::string_view bytes);

    std::uint64_t size() const { return m_size; } // of the bytes before deflating
    std::uint32_t crc() const { return m_crc; }
    const std::string& data() const { return m_data; }

private:
    std::string m_data;
    std::uint32_t m_crc = 0;
    std::uint64_t m_size = 0;
};

// Deflated files by file name.
using DeflatedFiles = std::map<std::string, DeflatedFile>;

// A ZIP archive open for adding files. Members are deflated at the fastest level, without
// encryption or Zip64, named by their bare file names in UTF-8 with the language-encoding flag set.
//
// An archive opened to add members grows in place: the new members are written where its central
// directory stood and a new directory follows them, so adding costs what is added (plus the
// directory), whatever the archive already holds. The file is a sound archive at every moment, also
// when the process is killed while it grows: it holds what it held before, or all that was added.
// That rests on one write past the old end that a kill cannot cut short, a direct write that
// bypasses the page cache, which the file system tells by the alignment it asks of direct I/O (ext4
// with data=ordered or writeback, XFS). Where it tells none but clones files (btrfs), the grown
// archive is written beside the old one, starting as a clone of it, and renamed over it, at little
// more cost. Elsewhere (tmpfs, ext4 with data=journal, FUSE) the archive grows in place through the
// page cache, and a kill inside that one write can leave it unreadable. A packing is not flushed to
// the disk, so a power failure or system crash during one can leave the archive unreadable on any
// file system. Whatever goes wrong while adding or closing, the file is put back byte for byte as
// it was when it was opened, and the error is thrown.
class ZipArchive {
public:
    // The most members an archive without Zip64 holds: the end record counts them in 16 bits, its
    // highest value meaning "see the Zip64 record".
    static constexpr std::uint64_t kMaxMembers = 0xFFFE;

    // A new, empty archive, kept in memory and put in the target's place by the atomic writer when
    // it closes (an existing file or symbolic link of that name is replaced then). Throws
    // platform::vcl::FileCreateError at once when the file cannot be made.
    static ZipArchive create(const std::filesystem::path& path);
    // Opens an existing archive to add members. Throws platform::vcl::PlatformError, touching
    // nothing, when the file is missing (a new archive there would lack the members it had) or
    // cannot be opened, is a symbolic link, or is no sound archive: its end record missing or not ending the
    // file, its central directory damaged, or its member count and directory offset disagreeing with it.
    static ZipArchive open(const std::filesystem::path& path);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive(); // an archive not closed is undone: the file on disk is as it was before

    // Adds the named files of the folder in the order given, each named by its file name alone. A
    // name found in `deflated` joins as those bytes and its file is not looked at; any other file
    // is read now (a regular file, never through a symbolic link) and deflated. Member names are
    // not checked against the archive's: the caller brings new ones. Throws
    // platform::vcl::PlatformError when a file cannot be read, the archive cannot be written, or it
    // would need Zip64 (more than 65,534 members, or members reaching 4 GiB); the archive is then
    // undone and closed.
    void addFiles(const std::filesystem::path& folder, const std::vector<std::string>& names,
                  const DeflatedFiles& deflated = {});

    // Writes the central directory and finishes the file. Throws platform::vcl::PlatformError when
    // it cannot be written (full disk, read-only folder); the archive is then undone.
    void close();

    // For tests: called before every write or cut that reaches an existing archive's file (and,
    // where the grown archive is written beside it, before its members are written and before the
    // rename), so that a test can end the process at any of them; a hook that returns an errno
    // value has that write or cut fail with it. Null: none.
    static void setWriteHook(int (*hook)());

private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::archive
