#include "testing/ReadOnlyFolder.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace testing_support {
namespace {

// Takes CAP_DAC_OVERRIDE out of the calling thread's effective and permitted sets for good. The
// raw system calls change this thread only; the thread ends right after its step.
void dropWriteOverride() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        throw std::runtime_error(std::string("capget: ") + std::strerror(errno));
    }
    const unsigned bit = 1U << CAP_DAC_OVERRIDE; // in the first word
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    if (::syscall(SYS_capset, &header, data) != 0) {
        throw std::runtime_error(std::string("capset: ") + std::strerror(errno));
    }
}

} // namespace

void runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<void()>& step) {
    namespace fs = std::filesystem;
    const fs::perms kept = fs::status(folder).permissions();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    std::exception_ptr thrown;
    std::thread thread([&] {
        try {
            dropWriteOverride();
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
