#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace platform::archive {

// A file deflated ahead of the archive it will join: the one member of a small archive in memory,
// deflated at level 1 with the file's name, time and attributes exactly as packing the file
// would. Adding it copies the deflated bytes, so the file is not deflated a second time.
class DeflatedFile {
public:
    // Reads and deflates the file now. Throws platform::vcl::PlatformError.
    static DeflatedFile deflate(const std::filesystem::path& file);

private:
    friend class ZipArchive;
    explicit DeflatedFile(std::shared_ptr<const std::string> zip) : m_zip(std::move(zip)) {}
    std::shared_ptr<const std::string> m_zip; // the one-member archive
};

// Deflated files by file name.
using DeflatedFiles = std::map<std::string, DeflatedFile>;

// A ZIP archive open for adding files. Members are deflated at level 1 (the fastest), without
// encryption or Zip64, named by their bare file names in UTF-8 with the language-encoding flag set.
// Nothing reaches the disk before close(): the library writes a temporary file beside the
// archive and renames it into place, so a failed close leaves the archive as it was.
class ZipArchive {
public:
    // A new, empty archive; an existing file of that name is replaced when the archive closes.
    static ZipArchive create(const std::filesystem::path& path);
    // Reopens an existing archive to add members; a missing file starts a new archive.
    static ZipArchive open(const std::filesystem::path& path);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive(); // an archive not closed is discarded: the file on disk stays as it was

    // Adds every regular file directly in the folder (subfolders are not entered), named by its
    // file name alone, in name order. Throws platform::vcl::PlatformError when a name is already
    // a member or a file cannot be added.
    // A file found in `deflated` under its name and with its size joins as those deflated bytes.
    void addFolderFiles(const std::filesystem::path& folder, const DeflatedFiles& deflated = {});

    // Writes the archive to disk. An archive without members is written as a valid empty ZIP.
    // Throws platform::vcl::PlatformError when it cannot be written (read-only folder, full disk).
    void close();

private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::archive
