#pragma once

#include <functional>
#include <initializer_list>

namespace testing_support {

// Runs `body` in a forked child, for what a test may not do to its own process: take another user,
// make mounts of its own, make system calls fail. Returns the child's exit status (an exception
// out of `body` gives 120), or 128 plus the signal that ended it.
int runInChild(const std::function<int()>& body);

// In the calling process from now on (a child of runInChild): each of `calls` (system call numbers,
// SYS_...) fails with `error` without running. False when the kernel refuses the filter.
bool failSystemCalls(std::initializer_list<long> calls, int error);

// In the calling process from now on (a child of runInChild): a mount namespace of its own whose
// mounts nobody else sees, in a user namespace when the process may not make one otherwise. False
// when neither is allowed.
bool enterPrivateMounts();

// In the calling thread from now on: each of `capabilities` (CAP_...) leaves its effective,
// permitted and inheritable sets, so that root is bound by the permissions they let it pass. The
// kernel keeps credentials per thread: the rest of the process keeps them. Throws
// std::runtime_error when the kernel refuses.
void dropCapabilities(std::initializer_list<int> capabilities);

} // namespace testing_support
