#include "tilegen/core/TileWriter.h"

#include "tilegen/core/TileBitmap.h"

#include "platform/vcl/Errors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace tilegen {
namespace fs = std::filesystem;
using platform::archive::DeflatedFile;

unsigned TileWriter::defaultThreads() {
    // Saving a tile (palette, bitmap file, deflate, and later its removal) costs about its drawing
    // on a dense map and three times it on a light one, where drawing is cheap: up to four threads
    // keep up with the drawing thread, which keeps a core of its own.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 2u, 4u);
}

TileWriter::TileWriter(unsigned threads) : m_limit(2 * std::max(threads, 1u)) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

TileWriter::~TileWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_queued.notify_all();
    for (auto& thread : m_threads) {
        thread.join();
    }
    ReleaseSpareTileViews();
}

void TileWriter::add(QImage view, fs::path path) {
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return m_failure || m_jobs.size() + m_busy < m_limit; });
    if (m_failure) {
        finish(lock);
    }
    m_jobs.push_back(Job{m_added++, std::move(view), std::move(path)});
    lock.unlock();
    m_queued.notify_one();
}

void TileWriter::removeLater(std::vector<fs::path> files) {
    // A few files at a time: removing a file still in the page cache costs about as much as saving
    // a light tile, and several threads share the packing's files.
    constexpr std::size_t kFilesAtATime = 16;
    std::vector<std::vector<fs::path>> parts;
    for (std::size_t i = 0; i < files.size(); i += kFilesAtATime) {
        const auto first = files.begin() + static_cast<std::ptrdiff_t>(i);
        const auto count = static_cast<std::ptrdiff_t>(std::min(kFilesAtATime, files.size() - i));
        parts.emplace_back(std::make_move_iterator(first), std::make_move_iterator(first + count));
    }
    {
        std::lock_guard lock(m_mutex);
        for (auto& part : parts) {
            m_removals.push_back(std::move(part));
        }
    }
    m_queued.notify_all();
}

void TileWriter::finish() {
    std::unique_lock lock(m_mutex);
    finish(lock);
}

void TileWriter::finish(std::unique_lock<std::mutex>& lock) {
    m_finished.wait(lock,
                    [&] { return m_jobs.empty() && m_busy == 0 && m_removals.empty() && m_removing == 0; });
    if (!m_failure && m_removalFailure) {
        std::rethrow_exception(m_removalFailure);
    }
    if (!m_failure) {
        return;
    }
    // Saved one at a time, the tiles after the failed one would never have been written.
    std::error_code ec;
    const auto later = std::stable_partition(m_written.begin(), m_written.end(),
                                             [&](const auto& w) { return w.first < m_failed; });
    for (auto it = later; it != m_written.end(); ++it) {
        fs::remove(it->second, ec);
        m_deflated.erase(it->second.filename().string());
    }
    m_written.erase(later, m_written.end());
    std::rethrow_exception(m_failure);
}

platform::archive::DeflatedFiles TileWriter::takeDeflated() {
    std::lock_guard lock(m_mutex);
    m_written.clear();
    return std::exchange(m_deflated, {});
}

void TileWriter::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [&] { return m_closing || !m_jobs.empty() || !m_removals.empty(); });
        if (m_jobs.empty() && !m_removals.empty()) {
            std::vector<fs::path> files = std::move(m_removals.front());
            m_removals.pop_front();
            ++m_removing;
            lock.unlock();
            std::exception_ptr failure;
            for (const auto& file : files) {
                // A link is removed itself, never what it names.
                if (::unlink(file.c_str()) != 0 && errno != ENOENT && !failure) {
                    const std::error_code reason(errno, std::generic_category());
                    failure = std::make_exception_ptr(platform::vcl::FileError(
                        "Cannot delete file " + file.string() + ": " + reason.message()));
                }
            }
            lock.lock();
            if (failure && !m_removalFailure) {
                m_removalFailure = failure;
            }
            --m_removing;
            m_finished.notify_all();
            continue;
        }
        if (m_jobs.empty()) {
            return;
        }
        // Jobs leave the queue in the order they came: a job taken after a failure was recorded
        // is a later tile and is not written at all.
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
        const bool skip = m_failure != nullptr;
        lock.unlock();

        std::exception_ptr failure;
        std::optional<DeflatedFile> deflated;
        bool written = false;
        std::string bytes;
        if (!skip) {
            try {
                bytes = SaveTileView(std::move(job.view), job.path);
                written = true;
            } catch (...) {
                failure = std::current_exception();
            }
        } else {
            RecycleTileView(std::move(job.view));
        }
        if (written) {
            // The file's bytes are still here: the archive gets them deflated and never reads the
            // file back.
            try {
                deflated = DeflatedFile::deflate(bytes);
            } catch (...) {
                // Packing then reads and deflates the file itself and reports what goes wrong there.
            }
        }

        lock.lock();
        try {
            if (written) {
                m_written.emplace_back(job.number, job.path);
                if (deflated) {
                    m_deflated.insert_or_assign(job.path.filename().string(), std::move(*deflated));
                }
            }
        } catch (...) {
            failure = std::current_exception(); // out of memory: the run ends here
        }
        if (failure && (!m_failure || job.number < m_failed)) {
            m_failure = failure;
            m_failed = job.number;
        }
        // Whatever happened, the job is done: nobody waits for it for ever.
        --m_busy;
        m_finished.notify_all();
    }
}

} // namespace tilegen
