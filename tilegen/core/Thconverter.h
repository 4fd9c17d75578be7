#pragma once

#include "tilegen/core/Tmapinfoconvu.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace tilegen {

// The hand-off of tile requests between the conversion's worker thread and the window thread,
// which alone may paint the map. One request at a time: the worker posts the tile's file name,
// raises the request and waits; the window thread paints the tile (and saves it, or hands the
// view back for the converter to save), clears the request and releases the worker. Everything
// passes under one mutex, so the name is complete before the flag is seen, and a release that
// comes before the worker has begun to wait is not lost.
class TileHandOff final : public TileRequester {
public:
    TileHandOff() = default;
    TileHandOff(const TileHandOff&) = delete;
    TileHandOff& operator=(const TileHandOff&) = delete;

    // Run on the worker thread right after each request is raised, outside the lock: the window
    // posts itself a call to serve the request at once instead of at its next timer tick.
    void setOnRequest(std::function<void()> notify);
    // Run on the worker thread when the run hides the map at its start and shows it at its end.
    void setOnMapVisible(std::function<void(bool)> show);

    // Worker side. Returns when the window thread has saved the tile; throws what the saving
    // threw, or when the hand-off was abandoned.
    void requestTile(const std::filesystem::path& fullPath) override;
    // Returns the view that serveView painted; null when the request was served with serve.
    QImage requestView(const std::filesystem::path& fullPath) override;
    void setMapVisible(bool visible) override;

    // Window side.
    bool requested() const;
    std::filesystem::path fileName() const;
    // Serves the pending request with save(fileName): clears it and releases the worker, also
    // when save throws (the worker then gets the error). False when nothing was pending.
    bool serve(const std::function<void(const std::filesystem::path&)>& save);
    // Serves the pending request with draw(fileName), the tile's view: a worker waiting in
    // requestView gets it back, one waiting in requestTile gets it saved here first.
    bool serveView(const std::function<QImage(const std::filesystem::path&)>& draw);
    // Ends the current wait and refuses every later request (the window is going away).
    void abandon();

private:
    QImage request(const std::filesystem::path& fullPath, bool wantsView);
    bool serve(const std::function<QImage(const std::filesystem::path&, bool wantsView)>& make);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::filesystem::path m_fileName;
    bool m_requested = false;
    bool m_wantsView = false;
    QImage m_view;
    bool m_abandoned = false;
    std::uint64_t m_served = 0; // requests served so far: the worker waits for its own to count
    std::exception_ptr m_failure;
    std::function<void()> m_notify;
    std::function<void(bool)> m_showMap;
};

// The worker thread of one conversion run. Created suspended by the main window, which sets
// Converter and Requester and then starts it; it never frees itself. Execute runs the conversion;
// OnTerminate is then called on the worker thread, whether the run ended normally, by a stop or
// by an error (kept in FatalException). Every worker gets its own run number, so that a notice
// from a run can be told apart from one of a later run.
class ThConverter {
public:
    explicit ThConverter(bool CreateSuspended);
    virtual ~ThConverter(); // waits for the thread to end
    ThConverter(const ThConverter&) = delete;
    ThConverter& operator=(const ThConverter&) = delete;

    TMapInfoConv* Converter = nullptr;
    TileRequester* Requester = nullptr;
    std::function<void()> OnTerminate;

    // From 1, one more for every worker the program creates; never reused.
    std::uint64_t runNumber() const { return m_runNumber; }

    void Start();   // once; later calls do nothing
    void WaitFor(); // returns when the thread has ended (at once when it never started)
    bool Finished() const;
    // The error that ended Execute, or null.
    std::exception_ptr FatalException() const;

protected:
    virtual void Execute();

private:
    void run();

    const std::uint64_t m_runNumber;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    bool m_started = false;
    bool m_finished = false;
    std::exception_ptr m_fatal;
};

} // namespace tilegen
