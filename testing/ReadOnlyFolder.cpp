/*
 * Runs a step under a read-only folder: the folder is set to owner read and search, a worker
 * thread drops CAP_DAC_OVERRIDE and confirms it can no longer create files there, then runs the
 * step. The caller joins, restores the permissions and only then rethrows, so a failed step still
 * leaves the folder as it was.
 */
#include "testing/ReadOnlyFolder.h"

#include "testing/ChildProcess.h"

#include <exception>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace testing_support {

void runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<void()>& step) {
    namespace fs = std::filesystem;
    const fs::perms kept = fs::status(folder).permissions();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    std::exception_ptr thrown;
    std::thread thread([&] {
        try {
            dropCapabilities({CAP_DAC_OVERRIDE});
            // Checked inside the thread because capabilities are per thread; AT_EACCESS uses the
            // thread's effective credentials.
            if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0) {
                throw std::runtime_error(folder.string() + " still takes new files");
            }
            step();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    thread.join();
    fs::permissions(folder, kept);
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

} // namespace testing_support
