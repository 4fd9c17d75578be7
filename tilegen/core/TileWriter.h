#pragma once

#include "platform/archive/ZipArchive.h"

#include <QImage>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tilegen {

// Saves drawn tiles off the conversion's path: a few threads map each view to the palette, write
// its bitmap and deflate it for the scale's archive while the worker draws the next tiles.
// What reaches the disk matches saving one tile at a time: after a tile that cannot be written,
// no later tile stays on disk, and the error is the one the caller sees.
class TileWriter {
public:
    explicit TileWriter(unsigned threads = defaultThreads());
    ~TileWriter(); // saves what is still queued, then ends the threads
    TileWriter(const TileWriter&) = delete;
    TileWriter& operator=(const TileWriter&) = delete;

    // Queues the view (TileSize x TileSize, 32 bits per pixel) to be saved under path. Waits while
    // a few tiles are already queued, which bounds the memory held by views. Throws the error of
    // an earlier tile that could not be saved.
    void add(QImage view, std::filesystem::path path);

    // Queues the removal of files that were packed. A file already gone counts as removed; one
    // that cannot be removed is an error: it would stay in the folder beside the next batch.
    // finish() waits for the removals too.
    void removeLater(std::vector<std::filesystem::path> files);

    // Returns when every queued tile is saved and every queued removal done; throws the error of
    // the first tile that was not saved, else that of the first file that could not be removed.
    void finish();

    // The tiles saved since the last call, deflated, by file name; call after finish().
    platform::archive::DeflatedFiles takeDeflated();

    static unsigned defaultThreads();

private:
    struct Job {
        std::uint64_t number = 0; // order of add
        QImage view;
        std::filesystem::path path;
    };

    void work();
    void finish(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_queued;   // a job was queued or the writer closes
    std::condition_variable m_finished; // a job was done
    std::deque<Job> m_jobs;
    std::deque<std::vector<std::filesystem::path>> m_removals; // taken when no tile waits
    std::size_t m_busy = 0;                                    // tiles taken from the queue and not saved yet
    std::size_t m_removing = 0;                                // removals taken and not done yet
    std::size_t m_limit;                                       // jobs queued or busy before add waits
    std::uint64_t m_added = 0;
    bool m_closing = false;
    std::exception_ptr m_failure;
    std::uint64_t m_failed = 0; // number of the earliest tile that could not be saved
    std::exception_ptr m_removalFailure;
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> m_written; // since the last take
    platform::archive::DeflatedFiles m_deflated;
    std::vector<std::thread> m_threads;
};

} // namespace tilegen
