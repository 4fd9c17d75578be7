#pragma once

#include "platform/vcl/UniqueFd.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::vcl {

// The named temporary files of this system's writers (AtomicFile, a move across file systems):
// ".~tmp" and eight lower-case letters or digits, whatever the length of the name they will take,
// each locked (flock) by its writer until it has that name.

bool isTemporaryName(std::string_view name);
std::string temporaryName();

// Creates a new temporary file in the folder `dir` with `mode` (less the umask) and locks it; `name`
// gets its name. An invalid descriptor, with errno set, when none can be made.
UniqueFd createTemporaryFile(int dir, mode_t mode, std::string& name);

// Removes what killed writers left in the folder `dir`: regular files of the pattern above,
// unchanged for a minute and not locked. A younger file may belong to a writer between its
// creation and its lock; another program's file never has our pattern.
void removeStaleTemporaries(int dir);

} // namespace platform::vcl
