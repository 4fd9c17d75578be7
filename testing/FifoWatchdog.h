#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

// Releases code under test that waits on a FIFO: after a grace time it opens every FIFO given for
// writing and closes it again, over and over, so that a reader stuck in open() or read() sees an
// empty file and the test fails instead of hanging. Start it just before the call under test.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::vector<std::filesystem::path> fifos);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Call when the code under test has returned. True when it had to be released: a reader was
    // found on a FIFO. Time alone never makes it true, however slow the code under test was.
    bool stop();

private:
    void watch();

    std::vector<std::filesystem::path> m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace testing_support
