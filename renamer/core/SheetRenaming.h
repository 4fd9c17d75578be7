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

// Moves a file to a new name without ever replacing an existing file. Within one file system this
// is one rename; across file systems the file is copied and the old one removed only after the copy
// is complete. A missing old file, or anything but a plain file, is Missing.
RenameOutcome moveFileNoReplace(const std::string& from, const std::string& to);

struct RenameSummary {
    std::int64_t renamed = 0;
    std::int64_t missing = 0;
    std::int64_t failed = 0;
};

// The renaming run: every existing old name gets its new name; failures are skipped silently.
RenameSummary renameBlock(const RenameBlock& block);

} // namespace renamer
