#pragma once

#include "platform/vcl/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace platform::vcl {

// The one way this system replaces a file. The bytes go to a temporary file in the target's folder,
// are flushed to the disk and only then renamed over the target, so that every reader sees either
// the old file whole or the new one whole.
//
// - The temporary file is unnamed where the file system allows it (O_TMPFILE): a process killed
//   while writing leaves nothing behind. Elsewhere it is a short dotted name (".~tmp#", eight
//   letters or digits and "#~", whatever the target's length); each process removes the stale ones
//   of a folder the first time it writes there.
// - A symbolic link is followed: the file it leads to is replaced, the link stays. With
//   Links::Replace a link in the target's place is itself replaced by the new file and nothing
//   outside the folder is touched through it.
// - A replaced file keeps its permission bits, and its owner and group where the process may set
//   them (the group when the process belongs to it, the owner for root); a new one gets 0644 less
//   the umask. A file system that cannot hold them (FAT) keeps its own.
// - Only a regular file the process may write is replaced.
// - Every failure throws FileCreateError ("Cannot create file <path>", the path as given, then
//   the system's reason where there is one) and leaves the target as it was.
//
// Streaming use: construct (fails early when the file cannot be made), write() the chunks, commit().
// An object destroyed without a commit discards what it wrote.
class AtomicFile {
public:
    // ToDisk: the data reaches the disk before the rename, so even a power failure leaves the old
    // file or the new one. Scratch: for files of a work folder that a later run empties anyway;
    // a killed process still leaves nothing half-written, only the disk flush is left to the system.
    enum class Durability { ToDisk, Scratch };
    enum class Links { Follow, Replace };

    explicit AtomicFile(std::filesystem::path path, Durability durability = Durability::ToDisk,
                        Links links = Links::Follow);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    // Starts the file with the first `length` bytes of the file open at `fd`, sharing that file's
    // blocks (a clone), so that a large file changed near its end costs little more than the
    // change. Returns false, having written nothing, where the file system shares no blocks (ext4,
    // tmpfs, FUSE; btrfs and XFS do). Only before the first write.
    bool cloneStart(int fd, std::uint64_t length);
    void commit();

    // Replaces two files so that a failure leaves both old files in place: both are written out,
    // flushed and given their temporary names first, and only then renamed, the first before the
    // second. Only a process killed between the two renames can leave the new first file beside the
    // old second one.
    static void commitInOrder(AtomicFile& first, AtomicFile& second);

    // For tests: behave as on a file system without unnamed temporary files.
    static void useNamedTemporariesOnly(bool on);

private:
    void flushToDisk();
    void giveTemporaryName();
    void renameIntoPlace();
    void discard() noexcept;
    // error: the errno of the call that failed, 0 where no call gave one.
    [[noreturn]] void fail(int error = 0);

    std::filesystem::path m_path; // as given, for the message
    UniqueFd m_dir;
    std::string m_name;                    // the target's name in m_dir, links followed
    std::optional<struct stat> m_replaced; // the file replaced, if there is one
    UniqueFd m_file;
    std::string m_tempName; // empty while the file is unnamed
    std::string m_buffer;
    bool m_done = false;
    Durability m_durability;
};

// Replaces the file at `path` by `bytes` in one go, as AtomicFile does.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         AtomicFile::Durability durability = AtomicFile::Durability::ToDisk,
                         AtomicFile::Links links = AtomicFile::Links::Follow);

} // namespace platform::vcl
