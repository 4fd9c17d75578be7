#pragma once

#include <unistd.h>

namespace platform::vcl {

// Owns a POSIX file descriptor from the moment it is opened; closed on every path.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    // Takes another descriptor, closing the one held.
    void reset(int fd) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

    // Gives the descriptor up without closing it: a new owner takes it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

    // Closes now and reports whether the close succeeded: a failed close can mean lost data.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace platform::vcl
