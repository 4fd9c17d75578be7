/*
 * Gives a test ways to change a process without harming itself: runInChild forks, runs the test
 * body in the child and waits for it, and the other functions are meant to be called inside that
 * body. failSystemCalls installs a seccomp filter that makes chosen system calls fail with a given
 * errno, enterPrivateMounts moves the process into a mount namespace whose mounts stay local, and
 * dropCapabilities clears capability bits. The filter and namespace changes last for the rest of
 * the child's life, so the parent test process is never touched.
 */
#include "testing/ChildProcess.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {

// Opens an existing file for writing and returns true only when every byte went out in one write
// call; the /proc files below need exactly this.
bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

} // namespace

// The child never returns into the test framework: any exception from body is swallowed and _exit
// skips destructors and atexit handlers that belong to the parent's copy of the state.
int runInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        int status = 120;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    // Retries on EINTR so a signal to the parent does not lose the child's status.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child killed by SIGKILL gives 128 + 9 = 137; a normal exit passes its code through.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The filter loads the system call number, then for each call compares it: on a match the next
// instruction returns the errno, otherwise the jump skips that return. Any call not listed falls
// through to allow.
bool failSystemCalls(std::initializer_list<long> calls, int error) {
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (const long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 0, 1));
        program.push_back(
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // The kernel accepts a filter from an unprivileged process only after no_new_privs is set, so
    // the order of the two prctl calls matters.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool enterPrivateMounts() {
    // A plain mount namespace needs CAP_SYS_ADMIN; without it the fallback makes a user namespace
    // too and maps the caller's own uid and gid to root inside it.
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // setgroups must be denied before an unprivileged process may write gid_map.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    }
    // Marking every mount private keeps later mounts in this namespace from propagating back to
    // the host.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The raw system calls change the calling thread only.
void dropCapabilities(std::initializer_list<int> capabilities) {
    // Reads the current sets first so that only the listed bits change; capset writes back all
    // three sets as they stand.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        throw std::runtime_error(std::string("capget: ") + std::strerror(errno));
    }
    for (const int capability : capabilities) {
        auto& word = data[CAP_TO_INDEX(capability)];
        const __u32 bit = CAP_TO_MASK(capability);
        word.effective &= ~bit;
        word.permitted &= ~bit;
        word.inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0) {
        throw std::runtime_error(std::string("capset: ") + std::strerror(errno));
    }
}

} // namespace testing_support
