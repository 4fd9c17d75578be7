#pragma once

#include "platform/vcl/UniqueFd.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::vcl {

// The named temporary files of this system's writers (AtomicFile, a move across file systems):
// ".~tmp#", eight lower-case letters or digits and "#~", whatever the length of the name they will
// take, each locked (flock) by its writer until it has that name. The marks at both ends keep the
// shape apart from names people give their files.

bool isTemporaryName(std::string_view name);
std::string temporaryName();

// Creates a new temporary file in the folder `dir` with `mode` (less the umask) and locks it; `name`
// gets its name. An invalid descriptor, with errno set, when none can be made.
UniqueFd createTemporaryFile(int dir, mode_t mode, std::string& name);

// Removes what killed writers left in the folder `dir`: regular files of the shape above, unchanged
// for a minute and locked by nobody, neither with flock nor with a record lock (lockf, fcntl). A
// younger file may belong to a writer between its creation and its lock. A copy is only opened to
// test its locks, for writing where its mode allows no reading.
void removeStaleTemporaries(int dir);

} // namespace platform::vcl
