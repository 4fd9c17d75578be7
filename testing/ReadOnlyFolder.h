#pragma once

#include <filesystem>
#include <functional>

namespace testing_support {

// Runs `step` on a thread of its own for which `folder` is read-only, waits for it and rethrows
// what it threw. The folder is made owner read and search only for the call and gets its
// permissions back afterwards. The root user is bound by that too: the thread gives up the
// capability that lets it write past folder permissions, and the kernel keeps credentials per
// thread, so the rest of the process keeps it. Threads the step starts inherit the loss. Throws
// std::runtime_error without calling `step` when the folder would still take a new file.
void runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<void()>& step);

} // namespace testing_support
