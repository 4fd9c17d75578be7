#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace renamer {

// A block of sheet files: old prefix and X/Y ranges, new prefix and new index origin.
struct RenameBlock {
    std::string oldPrefix;
    std::string newPrefix;
    std::string extension; // without the dot
    std::int32_t xFrom = 0;
    std::int32_t xTo = -1;
    std::int32_t yFrom = 0;
    std::int32_t yTo = -1;
    std::int32_t newXFrom = 0;
    std::int32_t newYFrom = 0;
};

struct RenamePair {
    std::string oldName;
    std::string newName;
};

// The pairs in the order of the run: column by column from x from, each column from the bottom row
// up. Pairs whose new index would leave the 32-bit range cannot be named and are not visited.
void forEachRenamePair(const RenameBlock& block, const std::function<void(const RenamePair&)>& visit);

enum class RenameOutcome { Renamed, Missing, Failed };

// Moves a file to a new name without replacing an existing file. Within one file system this is
// one rename; across file systems the file is copied under a dotted name of its own in the target
// folder, given the old file's owner, mode and times as far as the process may, flushed, given the
// new name and only then removed under the old one, so that a process killed on the way leaves the
// old file whole and nothing under the new name (its copy is removed by the next renaming run into
// that folder, or the project's next atomic write there). Only a regular file (or a link to one)
// moves: a missing old file, a folder, FIFO, device or socket is Missing. Where the file system has
// neither a no-replace rename nor hard links, the new name is looked up just before the rename.
RenameOutcome moveFileNoReplace(const std::string& from, const std::string& to);

struct RenameSummary {
    std::int64_t renamed = 0;
    std::int64_t missing = 0;
    std::int64_t failed = 0;
};

// The renaming run: every existing old name gets its new name; failures are skipped silently. A
// run that has names to visit first removes the copies that killed moves left in the new names'
// folder.
RenameSummary renameBlock(const RenameBlock& block);

} // namespace renamer
