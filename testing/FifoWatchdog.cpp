#include "testing/FifoWatchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

FifoWatchdog::FifoWatchdog(std::vector<std::filesystem::path> fifos) : m_fifos(std::move(fifos)) {
    m_thread = std::thread([this] { watch(); });
}

FifoWatchdog::~FifoWatchdog() {
    stop();
}

bool FifoWatchdog::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_fired;
}

void FifoWatchdog::watch() {
    std::unique_lock lock(m_mutex);
    // Far longer than any refusal takes, even under the sanitizers on a busy machine; a blocked
    // reader would wait for ever. A slow refusal is no failure: only a reader found on a FIFO is.
    if (m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; })) {
        return;
    }
    while (!m_done) {
        for (const auto& fifo : m_fifos) {
            // Without a reader waiting this fails at once (ENXIO) and nothing happens.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_fired = true;
                ::close(fd);
            }
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; });
    }
}

} // namespace testing_support
